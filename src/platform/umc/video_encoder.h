// UMC::VideoEncoder: the interface of the encoding engines. Frames go in in
// display order; each call takes at most one frame and writes at most one coded
// picture into the output.
#pragma once

#include "platform/umc/base_codec.h"
#include "platform/umc/video_data.h"

namespace UMC {

class VideoEncoder : public BaseCodec {
public:
    bool IsKindOf(const char* className) const override;

    // Takes `input` (a VideoData; the engine copies what it keeps) and writes
    // the next coded picture in coding order into `output`'s buffer: its data
    // size, frame type (I_PICTURE, P_PICTURE, B_PICTURE) and start time (the
    // display time of that picture's frame, from the frame's start time).
    // UMC_ERR_NOT_ENOUGH_DATA when no picture is due yet (frames are held for
    // reordering). A null input drains: each call then codes one held frame
    // until none is left (UMC_ERR_NOT_ENOUGH_DATA). UMC_ERR_NOT_ENOUGH_BUFFER
    // when the picture does not fit the output buffer (nothing is written
    // then, and the picture is lost); other negative statuses are failures.
    virtual Status EncodeFrame(MediaData* input, MediaData* output) = 0;

    // ProcessFrame is EncodeFrame.
    Status ProcessFrame(MediaData* input, MediaData* output) override { return EncodeFrame(input, output); }
};

}  // namespace UMC
