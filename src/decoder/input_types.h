// The MPEG video input types of the decoder, in the order the module registers
// them with the filter mapper. The same table decides what CheckInputType
// accepts, so registration and negotiation cannot disagree.
#pragma once

#include <cstddef>

#include "platform/sdk.h"

struct DecoderInputType {
    const GUID* majortype;
    const GUID* subtype;
    // Format types accepted with it; none listed means any.
    const GUID* const* formats;
    size_t formatCount;
};

inline constexpr size_t kDecoderInputTypeCount = 6;
extern const DecoderInputType kDecoderInputTypes[kDecoderInputTypeCount];

// The entry that accepts `type` (major type, subtype and format type), or null.
const DecoderInputType* FindDecoderInputType(const AM_MEDIA_TYPE& type);
