// Everything between a decoded picture and the output sample: the processing
// stages (never enabled) and the conversion into the negotiated output layout.
// An output the engine writes itself (a planar 4:2:0 layout of a 4:2:0 stream:
// YV12, NV12) is decoded in place into the output buffer; the other formats go
// through one intermediate picture in the engine's format and one colour
// conversion.
#pragma once

#include <cstdint>

#include "decoder/post_processors.h"
#include "mediatype/em_media_type.h"
#include "platform/sdk.h"
#include "platform/umc/color_space_conversion.h"
#include "platform/umc/video_data.h"

// A processing stage without an engine.
struct CProcessingStage {
    UMC::VideoData* inputFrame = nullptr;   // not owned
    UMC::VideoData* outputFrame = nullptr;  // not owned
    UMC::VideoData ownFrame;
    int32_t enabled = 0;
};

class COutputConverter {
public:
    COutputConverter() = default;
    COutputConverter(const COutputConverter&) = delete;
    COutputConverter& operator=(const COutputConverter&) = delete;

    // Lays the output layout out for `type`: direct when the engine writes its
    // colour format (see above), else with an intermediate picture of the
    // engine's format.
    // The subtype's row in the video format table (formats/video_formats.h)
    // gives the colour format and whether rows are stored bottom-up. E_FAIL
    // without a native format, E_POINTER without a bitmap header, E_INVALIDARG
    // for a subtype without a row or a source rectangle larger than the
    // bitmap, E_OUTOFMEMORY.
    HRESULT Configure(const AM_MEDIA_TYPE& type);

    // Lays the target frame over `sample`'s whole buffer (GetSize) and answers the
    // frame the engine must write into (the target when direct, else the
    // intermediate picture); null when the sample has no buffer or one too small
    // for the layout. The sample stays the caller's.
    UMC::VideoData* BindSample(IMediaSample* sample);

    // Converts the intermediate picture into the target frame (nothing when direct).
    HRESULT ConvertBound();

    // Bytes of one picture in the output layout (what a delivered sample holds).
    size_t ImageSize() const { return targetFrame.GetFrameSize(); }

    UMC::ColorSpaceConversion conversion;
    CEMMediaType targetType;
    // The engine's, from the stream's chroma format (YV12 or YUV422).
    UMC::ColorFormat nativeFormat = UMC::COLOR_FORMAT_NONE;
    UMC::VideoData sourceFrame;
    UMC::VideoData targetFrame;
    RECT visibleRect{0, 0, 0, 0};
    bool direct = true;
};

class CDecoderOutputStage {
public:
    CDecoderOutputStage() = default;
    CDecoderOutputStage(const CDecoderOutputStage&) = delete;
    CDecoderOutputStage& operator=(const CDecoderOutputStage&) = delete;

    // Takes the output type and configures the converter for it.
    HRESULT SetOutputType(const AM_MEDIA_TYPE& type);
    bool HasOutputType() const { return outputType.GetBitmapInfoHeader() != nullptr; }

    // The frame for the picture that goes into `sample`, with every stage wired
    // to it; null without a usable buffer or while a stage is enabled.
    UMC::VideoData* BindOutputSample(IMediaSample* sample);
    // Finishes the picture in the bound sample: converts when not direct and sets
    // the sample's actual data length to the image size of the layout.
    HRESULT ConvertFrame(IMediaSample* sample);
    // Readies `frame` with planes of its own in the engine's format, for pictures
    // that are decoded but go nowhere.
    HRESULT PrepareScratchFrame(UMC::VideoData* frame);

    bool AnyStageEnabled() const { return frameStage.enabled || deringing.enabled || deblocking.enabled; }

    CEMMediaType outputType;
    CProcessingStage frameStage;
    CVantorUMCDeringingProcessor deringing;
    CVantorUMCDeblockingProcessor deblocking;
    COutputConverter converter;
    UMC::VideoData* boundFrame = nullptr;  // not owned
};
