// The video flags of a delivered picture's sample
// (AM_SAMPLE2_PROPERTIES::dwTypeSpecificFlags): what a renderer or
// deinterlacer downstream needs to show it in its field order, and its picture
// type.
#pragma once

#include "platform/sdk.h"
#include "platform/umc/video_data.h"

// In an interlaced sequence: AM_VIDEO_FLAG_FIELD1FIRST when the top field is
// shown first, AM_VIDEO_FLAG_WEAVE for a progressive frame (its fields belong
// together), AM_VIDEO_FLAG_REPEAT_FIELD for repeat_first_field; a progressive
// sequence's frames carry none of these. Every picture carries its type
// (AM_VIDEO_FLAG_I_SAMPLE, P or B; a D picture, or one of unknown type, is I).
DWORD VideoSampleFlagsOf(const UMC::VideoData& picture);

// Replaces the sample's dwTypeSpecificFlags with `flags` through IMediaSample2,
// leaving its other properties as they are (the base transform may have copied
// the input sample's flags onto it). S_FALSE when the sample has no
// IMediaSample2 (it then carries no flags), E_POINTER for null, or the
// sample's error.
HRESULT WriteVideoSampleFlags(IMediaSample* sample, DWORD flags);
