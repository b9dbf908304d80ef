// The encoder input type for the pictures of a y4m file, as a capture or
// decoder filter would offer them: Video/<raw subtype> with a VIDEOINFOHEADER,
// or with a VIDEOINFOHEADER2 (interlace flags, picture aspect) for interlaced
// frames; and the per-sample field flags that go with it.
#pragma once

#include "mediatype/media_type.h"
#include "picture_format.h"
#include "y4m_reader.h"

namespace vantor::tool {

enum class FieldOrder { Progressive, TopFieldFirst, BottomFieldFirst };

// 10^7 × denominator / numerator, rounded: 25/1 gives 400000, 30000/1001 333667.
REFERENCE_TIME FrameDurationOf(uint32_t rateNumerator, uint32_t rateDenominator);

// The display aspect of the picture from the y4m sample aspect, reduced
// (720x576 at 16:15 gives 4:3); square samples when the sample aspect is unknown.
void DisplayAspectOf(const Y4mInfo& info, DWORD* x, DWORD* y);

// Fills `type` (sizes and times from `info`, which must have a frame rate).
// E_OUTOFMEMORY when the block cannot be allocated.
HRESULT BuildRawInputType(const Y4mInfo& info, PictureFormat format, FieldOrder fields, CMediaType* type);

// AM_SAMPLE2_PROPERTIES::dwTypeSpecificFlags of a frame in that order: both
// fields interleaved, the first in time named by AM_VIDEO_FLAG_FIELD1FIRST.
DWORD FieldFlagsOf(FieldOrder fields);

}  // namespace vantor::tool
