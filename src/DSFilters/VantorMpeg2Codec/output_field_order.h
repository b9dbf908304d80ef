// The field order an interlaced output type names, held against the order of
// the pictures themselves. At connection the first picture is not known, so
// the type takes a guess; the first picture delivered settles it.
#pragma once

#include "mediatype/media_type.h"
#include "platform/sdk.h"

// The AM_SAMPLE2_PROPERTIES dwTypeSpecificFlags of `sample`; false for a
// sample without IMediaSample2 (it says nothing about its fields).
bool SampleTypeSpecificFlags(IMediaSample* sample, DWORD* flags);

// True when `type` is an interlaced VIDEOINFOHEADER2 type whose
// AMINTERLACE_Field1First disagrees with a picture's AM_VIDEO_FLAG_FIELD1FIRST
// in `sampleFlags`; `*corrected` is then `type` with the picture's order.
// False (and `*corrected` untouched) when they agree or the type cannot say.
bool CorrectFieldOrder(const AM_MEDIA_TYPE& type, DWORD sampleFlags, CMediaType* corrected);
