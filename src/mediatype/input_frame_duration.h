// The frame duration of a decoder input type. Splitters commonly leave
// AvgTimePerFrame at 0; the sequence header in the format block still says the
// stream's rate, which is what the pictures are shown at.
#pragma once

#include "platform/sdk.h"

// From the format block's sequence header (frame_rate_code 1 to 8, with the
// MPEG-2 extension), in 100 ns rounded to the nearest; NO_TIME when the block
// holds no header or the header no rate.
REFERENCE_TIME SequenceHeaderFrameDuration(const AM_MEDIA_TYPE& type);

// AvgTimePerFrame when positive, else the sequence header's; NO_TIME when neither gives one.
REFERENCE_TIME InputFrameDuration(const AM_MEDIA_TYPE& type);
