// How the pictures of an MPEG stream are meant to be shown, as its sequence
// header says it: the picture aspect ratio and the interlacing that a
// VIDEOINFOHEADER2 output type carries.
#pragma once

#include <cstdint>
#include <optional>

#include "mpeg/sequence_header.h"
#include "platform/sdk.h"

namespace vantor {

// The first sequence header in the type's format block (the bytes after its
// fixed structure), when one is there whole; an MPEG-2 one with its extensions.
std::optional<mpeg::SequenceHeader> SequenceHeaderOfType(const AM_MEDIA_TYPE& type);

struct PictureAspect {
    DWORD x = 1;
    DWORD y = 1;
};

// The aspect ratio of a whole width x height picture (sizes above 0) of the
// stream of `header`, reduced; no header, or a forbidden or reserved code, means
// square samples. Both terms stay at most INT32_MAX, so that a reader taking
// them as LONG sees them positive.
PictureAspect PictureAspectOf(const mpeg::SequenceHeader* header, uint32_t width, uint32_t height);

// dwInterlaceFlags for the stream of `header`: 0 for MPEG-1 and progressive
// sequences; else interlaced, bob or weave, and Field1First unless the input
// type's own flags (`inputFlags`) say interlaced with the bottom field first.
// The first picture is not known yet at connection: top field first is the
// guess, put right when that picture says otherwise.
DWORD InterlaceFlagsOf(const mpeg::SequenceHeader* header, DWORD inputFlags);

}  // namespace vantor
