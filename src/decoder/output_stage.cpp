/*
 * Carries a decoded picture into the layout that downstream negotiated. SetOutputType must succeed
 * first, since it lays out the converter's frames; then, for a picture, BindOutputSample answers
 * the frame to decode into and ConvertFrame converts the result and sets the sample's length. Both
 * steps share the target frame, which is laid over one sample at a time, so a bound picture must
 * be finished before the next sample is bound. PrepareScratchFrame stands apart and readies a
 * frame that belongs to its caller.
 */
#include "decoder/output_stage.h"

#include <cstdint>

#include "formats/video_formats.h"

namespace {

// |value| without overflow: a downstream type may carry any LONG.
int32_t Magnitude(LONG value) { return value == INT32_MIN ? INT32_MAX : (value < 0 ? -value : value); }

// The engine copies its planes into any planar 4:2:0 layout when its own is
// one (YV12, I420, NV12); every other layout is a conversion.
bool EngineWritesDirectly(UMC::ColorFormat native, UMC::ColorFormat target) {
    auto planar420 = [](UMC::ColorFormat f) { return f == UMC::YV12 || f == UMC::YUV420 || f == UMC::NV12; };
    // YV12 into NV12 passes the second test; YUV422 into NV12 fails both, because the engine's
    // copy does not change the chroma format, and goes through the intermediate picture.
    return target == native || (planar420(native) && planar420(target));
}

}  // namespace

HRESULT COutputConverter::Configure(const AM_MEDIA_TYPE& type) {
    sourceFrame.Close();
    targetFrame.Close();
    direct = true;
    if (nativeFormat == UMC::COLOR_FORMAT_NONE)
        return E_FAIL;
    HRESULT hr = targetType.Set(type);
    if (FAILED(hr))
        return hr;
    const BITMAPINFOHEADER* bmi = targetType.GetBitmapInfoHeader();
    if (!bmi)
        return E_POINTER;
    hr = targetType.GetSourceRect(&visibleRect);
    if (FAILED(hr))
        return hr;
    const vantor::VideoFormat* format = vantor::FindVideoFormatBySubtype(targetType.subtype);
    if (!format)
        return E_INVALIDARG;

    // The bitmap's size gives the planes and the source rectangle the visible part: biWidth 736,
    // biHeight -576 and a rectangle ending at 720 by 576 give planes of 736 by 576 with 720
    // columns visible.
    const int32_t width = Magnitude(bmi->biWidth);
    const int32_t height = Magnitude(bmi->biHeight);
    // DirectShow stores RGB bottom-up unless biHeight is negative.
    targetFrame.SetBottomUp(format->rgb && bmi->biHeight > 0);
    if (targetFrame.Init(width, height, format->colorFormat) != UMC::UMC_OK ||
        targetFrame.SetVisibleSize(visibleRect.right, visibleRect.bottom) != UMC::UMC_OK)
        return E_INVALIDARG;
    if (EngineWritesDirectly(nativeFormat, format->colorFormat))
        return S_OK;

    direct = false;
    if (sourceFrame.Init(width, height, nativeFormat) != UMC::UMC_OK)
        return E_INVALIDARG;
    // Only the intermediate picture gets memory here, to be reused from picture to picture; the
    // target frame borrows a sample's buffer in BindSample.
    if (sourceFrame.Alloc() != UMC::UMC_OK)
        return E_OUTOFMEMORY;
    if (sourceFrame.SetVisibleSize(visibleRect.right, visibleRect.bottom) != UMC::UMC_OK)
        return E_INVALIDARG;
    return S_OK;
}

UMC::VideoData* COutputConverter::BindSample(IMediaSample* sample) {
    if (!sample)
        return nullptr;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer)
        return nullptr;
    // The buffer's capacity counts here, not the actual data length, which ConvertFrame sets only
    // once the picture is finished.
    const LONG size = sample->GetSize();
    if (size < 1)
        return nullptr;
    if (targetFrame.SetBufferPointer(buffer, static_cast<size_t>(size)) != UMC::UMC_OK)
        return nullptr;
    // The target is laid over the sample even when the engine gets the intermediate picture, as
    // ConvertBound writes through it later.
    return direct ? &targetFrame : &sourceFrame;
}

HRESULT COutputConverter::ConvertBound() {
    if (direct)
        return S_OK;
    return conversion.ProcessFrame(&sourceFrame, &targetFrame) == UMC::UMC_OK ? S_OK : E_FAIL;
}

HRESULT CDecoderOutputStage::SetOutputType(const AM_MEDIA_TYPE& type) {
    // This pointer refers to one of the converter's frames, which Configure closes, so it is
    // dropped before the new type is tried.
    boundFrame = nullptr;
    HRESULT hr = outputType.Set(type);
    if (SUCCEEDED(hr))
        hr = converter.Configure(outputType);
    // A refused type leaves no output type behind.
    if (FAILED(hr))
        outputType.Clear();
    return hr;
}

UMC::VideoData* CDecoderOutputStage::BindOutputSample(IMediaSample* sample) {
    if (!sample)
        return nullptr;
    UMC::VideoData* frame = converter.BindSample(sample);
    if (!frame)
        return nullptr;
    if (AnyStageEnabled())
        return nullptr;
    // Input and output of each stage are the same frame, so a picture passes the disabled stages
    // in place without a copy.
    for (UMC::VideoData** slot : {&deringing.inputFrame, &deringing.outputFrame, &deblocking.inputFrame,
                                  &deblocking.outputFrame, &frameStage.inputFrame, &frameStage.outputFrame})
        *slot = frame;
    boundFrame = frame;
    return frame;
}

HRESULT CDecoderOutputStage::ConvertFrame(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    if (AnyStageEnabled())
        return E_NOTIMPL;
    // The conversion writes through the buffer bound last; the sample passed in only receives the
    // length, so it must be the bound one.
    HRESULT hr = converter.ConvertBound();
    if (FAILED(hr))
        return hr;
    // Downstream reads GetActualDataLength bytes: exactly one picture in its layout.
    return sample->SetActualDataLength(static_cast<LONG>(converter.ImageSize()));
}

HRESULT CDecoderOutputStage::PrepareScratchFrame(UMC::VideoData* frame) {
    if (!frame)
        return E_POINTER;
    // Closing first lets the same frame be readied again after each change of output type.
    if (frame->Close() != UMC::UMC_OK)
        return E_FAIL;
    const BITMAPINFOHEADER* bmi = outputType.GetBitmapInfoHeader();
    if (!bmi)
        return E_POINTER;
    // The engine writes its own format only, so a picture that goes nowhere is
    // decoded into that format whatever the output is.
    if (converter.nativeFormat == UMC::COLOR_FORMAT_NONE)
        return E_FAIL;
    if (frame->Init(Magnitude(bmi->biWidth), Magnitude(bmi->biHeight), converter.nativeFormat) != UMC::UMC_OK ||
        frame->Alloc() != UMC::UMC_OK)
        return E_INVALIDARG;
    return S_OK;
}
