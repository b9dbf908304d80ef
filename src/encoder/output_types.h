// The encoders' output media types: MPEG-2 video in an MPEG2VIDEOINFO block or
// MPEG-1 video in an MPEG1VIDEOINFO block, the sequence header inside, the
// picture description taken from the raw input type.
#pragma once

#include <cstdint>

#include "mediatype/em_media_type.h"
#include "platform/sdk.h"
#include "platform/umc/mpeg2_encoder_params.h"

// `header` (with `length` bytes) goes into the block when it is longer than 8
// bytes. E_INVALIDARG without a VIDEOINFOHEADER or VIDEOINFOHEADER2 input, or
// (MPEG-2) a profile or level the format block has no number for; E_OUTOFMEMORY.
// The MPEG-2 block's profile, level and bit rate are those the header states
// (the engine may raise them over `params`'), `params`' without a header.
HRESULT BuildMpeg1OutputType(const CEMMediaType& input, const BYTE* header, uint32_t length,
                             const UMC::MPEG2EncoderParams& params, CMediaType* out);
HRESULT BuildMpeg2OutputType(const CEMMediaType& input, const BYTE* header, uint32_t length,
                             const UMC::MPEG2EncoderParams& params, CMediaType* out);
