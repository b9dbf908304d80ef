// InputFrameConverter: turns each input sample into the planar 4:2:0 frame the
// encoding engine takes, stamped with a running time. Input samples are only
// read, never written: the RGB routes read a bottom-up picture upright by
// walking its rows from the last to the first.
#pragma once

#include <cstdint>

#include "encoder/input_kernels.h"
#include "mediatype/em_media_type.h"
#include "platform/sdk.h"
#include "platform/umc/video_data.h"

class InputFrameConverter {
public:
    static constexpr int32_t kTarget420 = 5;  // planar Y, Cb, Cr, 4:2:0
    struct Route;

    InputFrameConverter();
    InputFrameConverter(const InputFrameConverter&) = delete;
    InputFrameConverter& operator=(const InputFrameConverter&) = delete;

    // True when the subtype has a route to the target layout.
    bool HasRoute(const GUID& subtype) const;

    // Sets the converter up for `type`. E_INVALIDARG for a frame duration below
    // 100 or a subtype without a colour format, E_POINTER without a bitmap
    // header, E_FAIL without a route or for sizes it cannot lay out.
    HRESULT Configure(const CEMMediaType& type);
    // Not ready any more; the count of frames prepared stays.
    void Reset();

    // The converted frame of `sample` with its start time (the running time
    // after this frame), pixel aspect and picture structure; null when the
    // sample cannot be read as one picture of the input layout. The frame
    // stays the converter's.
    UMC::VideoData* PrepareFrame(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* properties);

    bool ready = false;
    int32_t width = 0, height = 0;
    int32_t chromaWidth = 0, chromaHeight = 0;
    int32_t frameBytes = 0;
    int32_t framesPrepared = 0;
    REFERENCE_TIME frameDuration = 0;
    REFERENCE_TIME runningTime = 0;
    int32_t inputFormat = -1;
    int32_t targetFormat = kTarget420;
    int32_t aspectX = 1, aspectY = 1;

private:
    bool Convert(const BYTE* data, size_t length);
    size_t InputPictureBytes() const;

    const Route* route_ = nullptr;
    bool swapChroma_ = false;  // YVYU: YUY2 with Cr before Cb
    // Interlaced input without per-sample field flags takes the type's order.
    UMC::PictureStructure defaultStructure_ = UMC::PS_FRAME;
    UMC::VideoData output_;
    InputKernels kernels_;
};
