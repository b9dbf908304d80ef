// Status codes of the UMC-shaped objects (engines, post-processors, the
// reference encoder's adapter). Codec objects map them to HRESULTs at their
// boundary: need-more-data becomes S_FALSE, other failures E_FAIL or E_INVALIDARG.
#pragma once

#include <cstdint>

typedef int32_t CodecStatus;

inline constexpr CodecStatus CODEC_OK = 0;
inline constexpr CodecStatus CODEC_ERR_FAILED = -999;
inline constexpr CodecStatus CODEC_ERR_NEED_MORE_DATA = -996;
inline constexpr CodecStatus CODEC_ERR_NULL_POINTER = -995;
inline constexpr CodecStatus CODEC_ERR_UNSUPPORTED = -882;
inline constexpr CodecStatus CODEC_ERR_NOT_IMPLEMENTED = -878;
inline constexpr CodecStatus CODEC_ERR_INVALID_PARAMS = -876;

// Any negative status other than need-more-data is a failure.
inline bool CodecFailed(CodecStatus status) { return status < 0 && status != CODEC_ERR_NEED_MORE_DATA; }
