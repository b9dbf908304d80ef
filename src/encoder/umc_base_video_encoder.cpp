#include "encoder/umc_base_video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kNonVideoFrame = 8;

}  // namespace

CVantorUMCBaseVideoEncoder::CVantorUMCBaseVideoEncoder(const GUID& id, const char* name, const char* description,
                                                       ICodecOwner* owner, HRESULT* result)
    : CVantorBaseVideoEncoder(id, name, description, owner) {
    if (result)
        *result = S_OK;
}

CVantorUMCBaseVideoEncoder::~CVantorUMCBaseVideoEncoder() = default;

HRESULT CVantorUMCBaseVideoEncoder::CheckInputType(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    if (!CEMMediaType::VideoInfoHeaderOf(*type) && !CEMMediaType::VideoInfoHeader2Of(*type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = CEMMediaType::BitmapInfoHeaderOf(*type);
    // 4:2:0 needs even sizes; the sign (row order) is looked at later.
    if (!bmi || bmi->biWidth % 2 != 0 || bmi->biHeight % 2 != 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return converter.HasRoute(type->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVantorUMCBaseVideoEncoder::CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    if (!output)
        return E_POINTER;
    return CheckInputType(input);
}

HRESULT CVantorUMCBaseVideoEncoder::SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) {
    if (direction == PINDIR_OUTPUT)
        return S_OK;
    if (FAILED(CheckInputType(type)) || FAILED(inputType.Set(*type)) || FAILED(converter.Configure(inputType)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (FAILED(SetupEngine(type)) || FAILED(BuildOutputMediaTypes()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoEncoder::SetupEngine(const AM_MEDIA_TYPE* type) {
    inputType.Clear();
    if (!type || !engine)
        return E_POINTER;
    engine->CloseEngine();
    if (FAILED(inputType.Set(*type)))
        return E_INVALIDARG;
    if (!IsEqualGUID(inputType.majortype, MEDIATYPE_Video)) {
        inputType.Clear();
        return E_INVALIDARG;
    }
    if (FAILED(converter.Configure(inputType))) {
        converter.Reset();
        inputType.Clear();
        return E_INVALIDARG;
    }
    engineParams = nullptr;
    if (FAILED(PrepareEncoderParams(&inputType, &converter)) || !engineParams) {
        inputType.Clear();
        return E_INVALIDARG;
    }
    if (engine->InitEngine(engineParams) != UMC::UMC_OK) {
        converter.Reset();
        inputType.Clear();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CVantorUMCBaseVideoEncoder::StartStreaming() {
    discontinuityPending = true;
    HRESULT hr = RestartEngine();
    if (FAILED(hr))
        return hr;
    const REFERENCE_TIME frame = inputType.GetAvgTimePerFrame();
    inputFrameRate = frame > 0 && frame != NO_TIME ? 10000000.0 / static_cast<double>(frame) : -1.0;
    outputFrameDuration = inputFrameRate > 0.01 ? static_cast<REFERENCE_TIME>(10000000.0 / inputFrameRate) : NO_TIME;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoEncoder::StopStreaming() { return S_OK; }

HRESULT CVantorUMCBaseVideoEncoder::AttachOutputBuffer(IMediaSample* sample, UMC::MediaData* coded) {
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr))
        return hr;
    if (!buffer)
        return E_POINTER;
    const LONG size = sample->GetSize();
    if (size <= 0)
        return E_INVALIDARG;
    coded->Close();
    if (coded->SetBufferPointer(buffer, static_cast<size_t>(size)) != UMC::UMC_OK)
        return E_FAIL;
    coded->SetTime(-1.0, 0.0);
    return S_OK;
}

HRESULT CVantorUMCBaseVideoEncoder::CommitOutput(IMediaSample* sample, UMC::MediaData* coded) {
    const size_t n = coded->GetDataSize();
    if (n < 1) {
        sample->SetActualDataLength(0);
        return S_FALSE;
    }
    // More than the buffer holds is not in the sample: whatever it would
    // carry is not the picture, and dropping it quietly would lose a frame
    // nobody hears of.
    if (n > static_cast<size_t>(sample->GetSize())) {
        sample->SetActualDataLength(0);
        return E_FAIL;
    }
    HRESULT hr = sample->SetActualDataLength(static_cast<LONG>(n));
    if (FAILED(hr))
        return hr;
    hr = FinishOutputSample(sample, coded);
    if (FAILED(hr))
        return hr;
    if (discontinuityPending) {
        sample->SetDiscontinuity(TRUE);
        discontinuityPending = false;
    }
    return S_OK;
}

HRESULT CVantorUMCBaseVideoEncoder::Transform(IMediaSample* input, const AM_SAMPLE2_PROPERTIES* inputProperties,
                                              IMediaSample* output) {
    if (!engine || !input)
        return E_POINTER;
    if (!discontinuityPending)
        discontinuityPending = input->IsDiscontinuity() == S_OK;
    if (input->IsPreroll() == S_OK)
        return S_FALSE;
    UMC::VideoData* frame = converter.PrepareFrame(input, inputProperties);
    if (!frame)
        return E_INVALIDARG;
    if (!output)
        return E_POINTER;
    UMC::MediaData coded;
    HRESULT hr = AttachOutputBuffer(output, &coded);
    if (FAILED(hr))
        return hr;
    const UMC::Status status = engine->EncodeFrame(frame, &coded);
    if (status == UMC::UMC_ERR_NOT_ENOUGH_DATA)
        return S_FALSE;
    // A picture that does not fit is lost, never delivered cut short.
    if (status != UMC::UMC_OK)
        return E_FAIL;
    return CommitOutput(output, &coded);
}

HRESULT CVantorUMCBaseVideoEncoder::FinishOutputSample(IMediaSample* sample, UMC::MediaData* coded) {
    if (!sample)
        return E_POINTER;
    const int32_t type = coded->GetFrameType();
    if (type == UMC::NONE_PICTURE || type == kNonVideoFrame)
        return E_FAIL;
    HRESULT hr = sample->SetSyncPoint(type == UMC::I_PICTURE ? TRUE : FALSE);
    if (FAILED(hr))
        return hr;
    double start = 0.0, end = 0.0;
    if (coded->GetTime(start, end) != UMC::UMC_OK)
        return E_FAIL;
    if (outputFrameDuration == NO_TIME)
        return E_FAIL;
    // Rounded: seconds such as 1.64 are a hair below their value as doubles,
    // and truncation would put the picture 100 ns before its frame.
    REFERENCE_TIME stop = std::llround(start * 10000000.0);
    REFERENCE_TIME first = stop - outputFrameDuration;
    if (first < 0)
        first = 0;
    return sample->SetTime(&first, &stop);
}

// One picture the engine still holds, coded into a delivery buffer of the
// owner's: S_OK with the sample (the caller owns it), S_FALSE when none is left.
// The allocator's own failure is passed on: a stop decommits it, and the filter
// must tell that from a fault.
HRESULT CVantorUMCBaseVideoEncoder::DrainOne(IMediaSample** sample) {
    *sample = nullptr;
    IMediaSample* buffer = nullptr;
    HRESULT hr = ownerLink.GetDeliveryBuffer(&buffer);
    if (FAILED(hr))
        return hr;
    if (!buffer)
        return E_FAIL;
    UMC::MediaData coded;
    hr = AttachOutputBuffer(buffer, &coded);
    if (SUCCEEDED(hr)) {
        const UMC::Status status = engine->EncodeFrame(nullptr, &coded);
        hr = status == UMC::UMC_OK                    ? CommitOutput(buffer, &coded)
             : status == UMC::UMC_ERR_NOT_ENOUGH_DATA ? S_FALSE
                                                      : E_FAIL;
    }
    if (hr != S_OK) {
        buffer->Release();
        return hr;
    }
    *sample = buffer;
    return S_OK;
}

// The stream ends with sequence_end_code: inside the last picture's sample when
// it has room, else as a 4-byte sample of its own without times.
HRESULT CVantorUMCBaseVideoEncoder::DeliverWithSequenceEnd(IMediaSample* last) {
    if (last) {
        BYTE* data = nullptr;
        const LONG used = last->GetActualDataLength();
        if (SUCCEEDED(last->GetPointer(&data)) && data && used >= 0 &&
            used <= last->GetSize() - static_cast<LONG>(sizeof kSequenceEndCode)) {
            std::memcpy(data + used, kSequenceEndCode, sizeof kSequenceEndCode);
            last->SetActualDataLength(used + static_cast<LONG>(sizeof kSequenceEndCode));
            HRESULT hr = ownerLink.DeliverSample(last);
            last->Release();
            return hr;
        }
        HRESULT hr = ownerLink.DeliverSample(last);
        last->Release();
        if (FAILED(hr))
            return hr;
    }
    IMediaSample* end = nullptr;
    HRESULT hr = ownerLink.GetDeliveryBuffer(&end);
    if (FAILED(hr))
        return hr;
    if (!end)
        return E_FAIL;
    BYTE* data = nullptr;
    hr = end->GetPointer(&data);
    if (SUCCEEDED(hr) && data && end->GetSize() >= static_cast<LONG>(sizeof kSequenceEndCode)) {
        std::memcpy(data, kSequenceEndCode, sizeof kSequenceEndCode);
        end->SetActualDataLength(sizeof kSequenceEndCode);
        end->SetTime(nullptr, nullptr);
        end->SetSyncPoint(FALSE);
        end->SetDiscontinuity(FALSE);
        hr = ownerLink.DeliverSample(end);
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    end->Release();
    return hr;
}

HRESULT CVantorUMCBaseVideoEncoder::EndOfStream() {
    if (!engine || !converter.ready || converter.framesPrepared == 0)
        return S_OK;
    // The engine has given everything up, or failed to: either way a new
    // stream needs a new start.
    converter.framesPrepared = 0;
    IMediaSample* held = nullptr;
    HRESULT hr = S_OK;
    for (;;) {
        IMediaSample* next = nullptr;
        hr = DrainOne(&next);
        if (hr != S_OK)
            break;
        if (held) {
            hr = ownerLink.DeliverSample(held);
            held->Release();
            held = nullptr;
        }
        held = next;
        // What cannot go downstream now never will: the rest is not coded for nothing.
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        if (held)
            held->Release();
        return hr;
    }
    return DeliverWithSequenceEnd(held);
}

HRESULT CVantorUMCBaseVideoEncoder::EndFlush() {
    if (!engine || !converter.ready)
        return S_OK;
    // The held frames belong to the old position: the engine starts afresh (a
    // new sequence, whose first group is closed) with the next frame.
    HRESULT hr = RestartEngine();
    discontinuityPending = true;
    return hr;
}

// SetupEngine forgets the type it refuses; this one was taken at connection,
// and a restart that failed for want of memory must leave it for the next
// start. Swapping it back allocates nothing.
HRESULT CVantorUMCBaseVideoEncoder::RestartEngine() {
    HRESULT hr = S_OK;
    CEMMediaType type(static_cast<const AM_MEDIA_TYPE&>(inputType), &hr);
    if (FAILED(hr))
        return hr;
    hr = SetupEngine(&type);
    if (FAILED(hr))
        std::swap(static_cast<AM_MEDIA_TYPE&>(inputType), static_cast<AM_MEDIA_TYPE&>(type));
    return hr;
}

HRESULT CVantorUMCBaseVideoEncoder::RequestOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request,
                                                         int64_t pictureBytes) {
    const int64_t size = pictureBytes + static_cast<int64_t>(sizeof kSequenceEndCode);
    if (pictureBytes < 1 || size > INT32_MAX)
        return E_INVALIDARG;
    request->cBuffers = std::max(request->cBuffers, kRequestedBuffers);
    request->cbBuffer = static_cast<LONG>(size);
    request->cbAlign = 4;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // A picture that does not fit would have to be cut: refuse the allocator.
    if (actual.cBuffers < kMinimumBuffers || actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return S_OK;
}
