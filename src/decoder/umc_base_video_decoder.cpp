#include "decoder/umc_base_video_decoder.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "decoder/format_change.h"
#include "decoder/sample_flags.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/input_frame_duration.h"

namespace {

UMC::FrameType FrameTypeOf(int32_t pictureType) {
    switch (pictureType) {
        case 1:
            return UMC::P_PICTURE;
        case 2:
            return UMC::B_PICTURE;
        case 3:
            return UMC::D_PICTURE;
        default:
            return UMC::I_PICTURE;
    }
}

int64_t Magnitude(LONG value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

// The engine mark of a picture that is decoded (a reference for later
// pictures) but not shown.
constexpr uint32_t kHiddenPicture = 1;

bool IsShownMark(uint32_t mark) { return (mark & kHiddenPicture) == 0; }

struct PictureCaptions {
    vantor::CaptionPair pairs[vantor::kMaxPictureCaptions];
    size_t count = 0;
};

// The captions of the picture the engine handed out last, before its next call.
PictureCaptions CaptionsOf(const UMC::VideoDecoder& engine) {
    PictureCaptions captions;
    size_t count = 0;
    const UMC::CaptionPair* pairs = engine.PictureCaptions(&count);
    captions.count = pairs ? std::min(count, vantor::kMaxPictureCaptions) : 0;
    for (size_t i = 0; i < captions.count; ++i) {
        captions.pairs[i].field = pairs[i].field;
        captions.pairs[i].bytes[0] = pairs[i].bytes[0];
        captions.pairs[i].bytes[1] = pairs[i].bytes[1];
    }
    return captions;
}

}  // namespace

// Where the pictures of one Transform or EndOfStream call go. The first goes
// into the caller's sample when there is one; every further picture (every
// picture, without a caller's sample) takes a delivery buffer from the owner,
// and the one before it is delivered through the owner link, so that pictures
// leave in the order the engine hands them out. A buffer is asked for only once
// the engine has a picture due that is shown: a unit that completes no picture
// costs downstream nothing. The pictures of the end-of-stream drain follow no
// input sample: their buffers are asked for as no sync point.
class CVantorUMCBaseVideoDecoder::PictureRun final : public UMC::PictureTarget {
public:
    enum class Kind { Transform, Drain };

    PictureRun(CVantorUMCBaseVideoDecoder& decoder, IMediaSample* callerSample, Kind kind = Kind::Transform)
        : decoder_(decoder), caller_(callerSample), kind_(kind) {}
    PictureRun(const PictureRun&) = delete;
    PictureRun& operator=(const PictureRun&) = delete;
    ~PictureRun() {
        ReleaseIfOurs(current_);
        ReleaseIfOurs(pending_);
    }

    // Before each engine call: which frame, if any, the engine is given.
    void BeginPicture() {
        given_ = false;
        refusal_ = S_OK;
    }
    // The engine gave a shown picture a frame of ours (it may still fail to write it).
    bool FrameGiven() const { return given_; }
    // Why a shown picture got no frame: downstream gave no buffer, or one (or
    // the caller's own sample) too small for a picture; S_OK when it got one.
    HRESULT Refusal() const { return refusal_; }

    // A picture that is not shown needs no frame: the engine keeps its own copy
    // for reference. A frame bound for a picture the engine could not write is
    // reused.
    UMC::VideoData* FrameFor(uint32_t mark) override {
        if (!IsShownMark(mark))
            return nullptr;
        UMC::VideoData* frame = Frame();
        given_ = frame != nullptr;
        return frame;
    }

    // The engine wrote a picture into the frame FrameFor gave: finish it and queue it; the
    // picture queued before it is delivered now. Its video flags are written
    // over whatever the sample carried; a sample that cannot carry them still
    // carries the picture.
    HRESULT Keep() {
        IMediaSample* finished = current_;
        const UMC::VideoData* picture = frame_;
        const PictureCaptions captions = CaptionsOf(*decoder_.engine);
        frame_ = nullptr;
        current_ = nullptr;
        if (!finished)
            return S_OK;  // decoded into the scratch frame: nowhere to go
        HRESULT hr = decoder_.outputStage.ConvertFrame(finished);
        if (FAILED(hr)) {
            ReleaseIfOurs(finished);
            return hr;
        }
        if (decoder_.TakeOutputDiscontinuity())
            finished->SetDiscontinuity(TRUE);
        WriteVideoSampleFlags(finished, VideoSampleFlagsOf(*picture));
        hr = DeliverPending();
        pending_ = finished;
        pendingCaptions_ = captions;
        ++pictures_;
        return hr;
    }

    // The first buffer refusal or delivery failure of the run, S_OK when none.
    HRESULT FirstFailure() const { return firstFailure_; }

    // The format changes after the pictures so far: every one of them is
    // delivered now, and none of the new pictures goes into a sample bound for
    // the old layout (the caller's included).
    HRESULT DeliverHeld() {
        ReleaseIfOurs(current_);
        current_ = nullptr;
        frame_ = nullptr;
        callerBound_ = true;
        return DeliverPending();
    }

    // The caller's sample was taken before a sample-borne type changed the
    // layout; it serves only when it holds a picture of the new one.
    void FormatChanged() { formatChanged_ = true; }

    // S_OK when the only picture is in the caller's sample (the caller delivers
    // it); otherwise every picture has been delivered here and the answer is
    // S_FALSE (or the delivery's error).
    HRESULT Finish() {
        ReleaseIfOurs(current_);
        current_ = nullptr;
        frame_ = nullptr;
        if (pictures_ == 0)
            return S_FALSE;
        if (pictures_ == 1 && pending_ == caller_) {
            pending_ = nullptr;
            AnnounceCaptions();
            return S_OK;
        }
        HRESULT hr = DeliverPending();
        return FAILED(hr) ? hr : S_FALSE;
    }

private:
    // Once a delivery has failed (its error is the call's answer) pictures are
    // decoded into the scratch frame and go nowhere. Null, with the reason in
    // refusal_, when no sample that can hold the picture is to be had: the
    // stream cannot go on, and upstream must hear it.
    UMC::VideoData* Frame() {
        if (frame_)
            return frame_;
        if (caller_ && !callerBound_) {
            callerBound_ = true;
            // A sample taken before the format grew cannot hold the new
            // pictures; the owner's buffers can.
            if (Bind(caller_) || !formatChanged_)
                return frame_;
            refusal_ = S_OK;
        }
        if (deliveryFailed_) {
            frame_ = &decoder_.scratchFrame_;
            current_ = nullptr;
            return frame_;
        }
        IMediaSample* sample = nullptr;
        const DWORD flags = kind_ == Kind::Drain ? AM_GBF_NOTASYNCPOINT : 0;
        HRESULT hr = decoder_.ownerLink.GetDeliveryBuffer(&sample, flags);
        if (FAILED(hr) || !sample) {
            refusal_ = FAILED(hr) ? hr : E_POINTER;
            NoteFailure(refusal_);
            return nullptr;
        }
        UMC::VideoData* frame = Bind(sample);
        if (!frame) {
            sample->Release();
            NoteFailure(refusal_);
        }
        return frame;
    }

    UMC::VideoData* Bind(IMediaSample* sample) {
        frame_ = decoder_.outputStage.BindOutputSample(sample);
        current_ = frame_ ? sample : nullptr;
        if (!frame_)
            refusal_ = E_FAIL;
        return frame_;
    }

    HRESULT DeliverPending() {
        if (!pending_)
            return S_OK;
        IMediaSample* sample = pending_;
        pending_ = nullptr;
        if (!deliveryFailed_)
            AnnounceCaptions();
        HRESULT hr = deliveryFailed_ ? E_FAIL : decoder_.ownerLink.DeliverSample(sample);
        ReleaseIfOurs(sample);
        if (FAILED(hr)) {
            deliveryFailed_ = true;
            NoteFailure(hr);
        }
        return hr;
    }

    // The owner hears the captions of the pending picture just before it leaves.
    void AnnounceCaptions() {
        if (ICodecOwner* owner = decoder_.ownerLink.OwnerFilter())
            owner->TakePictureCaptions(pendingCaptions_.pairs, pendingCaptions_.count);
    }

    void NoteFailure(HRESULT hr) {
        if (SUCCEEDED(firstFailure_))
            firstFailure_ = hr;
    }

    void ReleaseIfOurs(IMediaSample* sample) {
        if (sample && sample != caller_)
            sample->Release();
    }

    CVantorUMCBaseVideoDecoder& decoder_;
    IMediaSample* caller_;
    Kind kind_;
    bool callerBound_ = false;
    bool given_ = false;
    HRESULT firstFailure_ = S_OK;
    HRESULT refusal_ = S_OK;
    bool formatChanged_ = false;
    UMC::VideoData* frame_ = nullptr;
    IMediaSample* current_ = nullptr;  // the sample frame_ is laid over
    IMediaSample* pending_ = nullptr;  // a finished picture not delivered yet
    PictureCaptions pendingCaptions_;  // its captions
    int pictures_ = 0;
    bool deliveryFailed_ = false;
};

CVantorUMCBaseVideoDecoder::CVantorUMCBaseVideoDecoder(ICodecOwner* owner) : CVantorBaseVideoDecoder(owner) {}

CVantorUMCBaseVideoDecoder::~CVantorUMCBaseVideoDecoder() = default;

HRESULT CVantorUMCBaseVideoDecoder::CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    if (CheckInputType(input) < 0 || !output)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return CheckDecoderOutputType(*input, *output);
}

HRESULT CVantorUMCBaseVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    const BITMAPINFOHEADER* bmi = outputStage.outputType.GetBitmapInfoHeader();
    if (!bmi)
        return E_POINTER;
    // The YUV types offered carry biBitCount 0: count them at 32 bits per pixel.
    const int64_t bits = bmi->biBitCount != 0 ? bmi->biBitCount : 32;
    const int64_t width = (Magnitude(bmi->biWidth) + 3) & ~int64_t{3};
    int64_t size = Magnitude(bmi->biHeight) * width * bits / 8;
    size = (size + 3) & ~int64_t{3};
    size = std::max<int64_t>(size, static_cast<int64_t>(outputStage.converter.ImageSize()));
    if (size < 1 || size > INT32_MAX)
        return E_INVALIDARG;

    request->cBuffers = std::max(request->cBuffers, kMinimumBuffers);
    request->cbBuffer = static_cast<LONG>(size);
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // With fewer buffers a delivery buffer could be waited for while the caller
    // holds the only other one; the filter then falls back to its own allocator.
    if (actual.cBuffers < kMinimumBuffers || actual.cbBuffer < size)
        return E_FAIL;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) {
    if (direction == PINDIR_INPUT) {
        if (CheckInputType(type) < 0 || InitDecoder(type) < 0 || BuildDecoderOutputTypes(mediaTypes, type) < 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (!type)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const bool retyped = outputStage.HasOutputType();
    if (FAILED(outputStage.SetOutputType(*type)) || FAILED(outputStage.PrepareScratchFrame(&scratchFrame_)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    outputRetyped_ = outputRetyped_ || retyped;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::InitDecoder(const AM_MEDIA_TYPE* inputType) {
    storedInputType.Clear();
    if (!inputType || !engine)
        return E_POINTER;
    engine->CloseEngine();
    if (FAILED(storedInputType.Set(*inputType)))
        return E_INVALIDARG;
    if (corrector) {
        HRESULT hr = corrector->Initialize(&storedInputType, 0);
        if (FAILED(hr))
            return hr;
    }
    engineTime = 0.0;
    frameDurationSeconds = static_cast<double>(InputFrameDuration(storedInputType)) / 10000000.0;
    engineParams = nullptr;
    const UMC::ColorFormat nativeBefore = outputStage.converter.nativeFormat;
    if (PrepareDecoderParams(&storedInputType, &outputStage) < 0 || !engineParams ||
        engine->InitEngine(engineParams) != UMC::UMC_OK) {
        storedInputType.Clear();
        return E_INVALIDARG;
    }
    if (outputStage.converter.nativeFormat != nativeBefore && outputStage.HasOutputType())
        return ReconfigureOutput();
    return S_OK;
}

// A new input whose chroma format differs from the old one's changes the
// engine's format under an output type already set: its layout and the scratch
// frame are laid out again.
HRESULT CVantorUMCBaseVideoDecoder::ReconfigureOutput() {
    HRESULT hr = S_OK;
    const CEMMediaType output(static_cast<const AM_MEDIA_TYPE&>(outputStage.outputType), &hr);
    if (FAILED(hr))
        return hr;
    hr = outputStage.SetOutputType(output);
    if (SUCCEEDED(hr))
        hr = outputStage.PrepareScratchFrame(&scratchFrame_);
    return FAILED(hr) ? E_INVALIDARG : S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::StartStreaming() {
    engineTime = 0.0;
    // Bytes left from before a stop would be closed by the new data's first
    // start code and decoded as a corrupt picture.
    ResetStream();
    HRESULT hr = S_OK;
    CEMMediaType input(static_cast<const AM_MEDIA_TYPE&>(storedInputType), &hr);
    if (FAILED(hr))
        return hr;
    hr = InitDecoder(&input);
    if (FAILED(hr)) {
        // InitDecoder forgets the type it refuses; this one was taken at
        // connection, and a start that failed for want of memory must leave it
        // for the next start. Swapping back allocates nothing.
        std::swap(static_cast<AM_MEDIA_TYPE&>(storedInputType), static_cast<AM_MEDIA_TYPE&>(input));
        return hr;
    }
    hr = OnStartStreaming();
    if (FAILED(hr) && hr != E_NOTIMPL)
        return hr;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::StopStreaming() { return S_OK; }

HRESULT CVantorUMCBaseVideoDecoder::BeginFlush() { return outputStage.HasOutputType() ? S_OK : E_POINTER; }

HRESULT CVantorUMCBaseVideoDecoder::EndFlush() {
    if (engine)
        engine->Reset();
    ResetStream();
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

void CVantorUMCBaseVideoDecoder::ResetStream() {
    formatRefused_ = false;
    cleanStart_.Open();
    prerolling_ = false;
    incomingPending_ = false;
    if (corrector) {
        corrector->Reset();
        corrector->TakeDiscontinuity();
    }
    outputDiscontinuity_ = false;
}

bool CVantorUMCBaseVideoDecoder::TakeOutputDiscontinuity() {
    bool pending = outputDiscontinuity_;
    outputDiscontinuity_ = false;
    return pending;
}

HRESULT CVantorUMCBaseVideoDecoder::OnStartStreaming() { return E_NOTIMPL; }

HRESULT CVantorUMCBaseVideoDecoder::AdvanceTime(REFERENCE_TIME, REFERENCE_TIME, const double* frameDuration,
                                                double* time) {
    if (!frameDuration || !time)
        return E_POINTER;
    *time += *frameDuration;
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::FillInputData(IMediaSample* input, UMC::MediaData* unit) {
    return NextUnit(input ? UnitSource::Sample : UnitSource::Held, input, unit);
}

HRESULT CVantorUMCBaseVideoDecoder::NextUnit(UnitSource source, IMediaSample* input, UMC::MediaData* unit) {
    if (!unit)
        return E_POINTER;
    unit->Close();
    if (source == UnitSource::Sample && !input)
        return E_POINTER;

    DIZARE::InputUnitInfo info;
    info.fromEarlierSamples = false;
    info.groupTime = info.groupTimeEnd = NO_TIME;
    info.displayEndTime = info.decodeTime = NO_TIME;
    UMC::FrameType frameType = UMC::I_PICTURE;
    if (corrector) {
        HRESULT hr = source == UnitSource::Sample ? corrector->ProcessSample(&info, input)
                     : source == UnitSource::Held ? corrector->ProcessSample(&info, nullptr)
                                                  : corrector->FinishStream(&info);
        if (corrector->TakeDiscontinuity())
            outputDiscontinuity_ = bytesDropped_ = true;
        if (hr != S_OK)
            return hr;
        frameType = FrameTypeOf(info.pictureType);
    } else {
        // Without a corrector each sample is one access unit.
        if (source != UnitSource::Sample)
            return S_FALSE;
        BYTE* data = nullptr;
        if (FAILED(input->GetPointer(&data)) || !data)
            return E_FAIL;
        info.data = data;
        info.length = input->GetActualDataLength();
        if (info.length < 1)
            return S_FALSE;
        frameType = input->IsSyncPoint() == S_OK ? UMC::I_PICTURE : UMC::P_PICTURE;
    }

    auto* bytes = const_cast<uint8_t*>(info.data);
    if (unit->SetBufferPointer(bytes, static_cast<size_t>(info.length)) != UMC::UMC_OK ||
        unit->SetDataSize(static_cast<size_t>(info.length)) != UMC::UMC_OK ||
        unit->SetTime(engineTime, 0.0) != UMC::UMC_OK)
        return E_INVALIDARG;
    unit->SetFrameType(frameType);
    unit->SetMark(MarkOf(frameType, *unit, info.fromEarlierSamples));
    HRESULT hr = AdvanceTime(info.displayEndTime, info.decodeTime, &frameDurationSeconds, &engineTime);
    return FAILED(hr) ? hr : S_OK;
}

// After a gap, pictures are shown again from the stream's own next clean
// picture, or at once from a sample upstream marks as a sync point.
void CVantorUMCBaseVideoDecoder::TakeSampleMarks() {
    if (!incomingPending_)
        return;
    incomingPending_ = false;
    prerolling_ = incoming_.preroll;
    if (incoming_.discontinuity)
        cleanStart_.Close();
    if (incoming_.syncPoint)
        cleanStart_.Open();
}

// The gate must see every unit in coding order, preroll or not.
uint32_t CVantorUMCBaseVideoDecoder::MarkOf(UMC::FrameType type, const UMC::MediaData& unit, bool fromEarlierSamples) {
    if (!fromEarlierSamples)
        TakeSampleMarks();
    const bool clean = cleanStart_.TakeUnit(type, unit.GetDataPointer(), unit.GetDataSize());
    return clean && !prerolling_ ? 0 : kHiddenPicture;
}

// Decodes every unit that `input` completes (or, with a null input, that the
// corrector still holds). A unit whose headers cannot be parsed is skipped, as
// the engine skips corrupt data: one bad picture must not end the stream.
HRESULT CVantorUMCBaseVideoDecoder::DecodeUnits(PictureRun& run, IMediaSample* input) {
    UMC::MediaData unit;
    bytesDropped_ = false;
    HRESULT hr = NextUnit(input ? UnitSource::Sample : UnitSource::Held, input, &unit);
    for (;;) {
        // The call that drops bytes at the corrector's cap completes no unit,
        // though the bytes after the drop may hold some: look once more.
        if (hr == S_FALSE && bytesDropped_) {
            bytesDropped_ = false;
            hr = NextUnit(UnitSource::Held, nullptr, &unit);
            continue;
        }
        if (hr != S_OK && hr != E_INVALIDARG)
            break;
        if (hr == S_OK) {
            HRESULT decoded = DecodeOneUnit(run, &unit);
            if (FAILED(decoded))
                return decoded;
            if (decoded == S_FALSE)
                return S_OK;  // a stop or a flush is under way: the rest is not wanted
        }
        hr = NextUnit(UnitSource::Held, nullptr, &unit);
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::DecodeOneUnit(PictureRun& run, UMC::MediaData* unit) {
    HRESULT followed = FollowFormatChange(run, *unit);
    if (followed != S_OK)
        return followed;
    run.BeginPicture();
    const UMC::Status status = engine->DecodePicture(unit, &run);
    if (FAILED(run.Refusal()))
        return run.Refusal();
    if (status == UMC::UMC_OK && run.FrameGiven())
        return run.Keep();
    if (status != UMC::UMC_OK && status != UMC::UMC_ERR_NOT_ENOUGH_DATA)
        return E_FAIL;
    return S_OK;
}

// A unit whose sequence header shows the pictures otherwise (another size or
// aspect). The pictures the engine still holds are of the old format and leave
// first, in buffers of the old layout; libavcodec would drop the reference
// picture it holds when it meets the new size. Then downstream is asked for a
// type of the new format, and the engine starts afresh from the new header.
// S_OK: decode the unit; S_FALSE: a stop or a flush is under way; an error
// (VFW_E_CHANGING_FORMAT when downstream takes no new type) ends the stream.
HRESULT CVantorUMCBaseVideoDecoder::FollowFormatChange(PictureRun& run, const UMC::MediaData& unit) {
    if (formatRefused_)
        return VFW_E_CHANGING_FORMAT;
    if (!outputStage.HasOutputType())
        return S_OK;
    vantor::FormatChange change;
    HRESULT hr = vantor::FindFormatChange(unit.GetDataPointer(), unit.GetDataSize(), storedInputType,
                                          outputStage.outputType, &change);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    if (FAILED(hr = DrainEngine(run)) || FAILED(hr = run.DeliverHeld()))
        return hr;
    if (change.outputChanges) {
        ICodecOwner* owner = ownerLink.OwnerFilter();
        hr = owner ? owner->RenegotiateOutput(change.input, change.proposals) : VFW_E_CHANGING_FORMAT;
        if (hr == VFW_E_CHANGING_FORMAT)
            formatRefused_ = true;
        if (hr != S_OK)
            return hr;
        outputRetyped_ = false;  // the run already keeps to owner buffers
    }
    return AdoptInputType(change.input);
}

// The stream goes on in `input`: its types are offered from now on, and the
// engine is opened again from its header. The corrector keeps its bytes and
// its place: the units after this one follow on.
HRESULT CVantorUMCBaseVideoDecoder::AdoptInputType(const CMediaType& input) {
    HRESULT hr = S_OK;
    CEMMediaType adopted(static_cast<const AM_MEDIA_TYPE&>(input), &hr);
    if (FAILED(hr))
        return hr;
    const UMC::ColorFormat nativeBefore = outputStage.converter.nativeFormat;
    if (PrepareDecoderParams(&adopted, &outputStage) < 0 || !engineParams ||
        engine->InitEngine(engineParams) != UMC::UMC_OK)
        return E_FAIL;
    std::swap(static_cast<AM_MEDIA_TYPE&>(storedInputType), static_cast<AM_MEDIA_TYPE&>(adopted));
    BuildDecoderOutputTypes(mediaTypes, &input);
    if (outputStage.converter.nativeFormat != nativeBefore)
        return ReconfigureOutput();
    return S_OK;
}

HRESULT CVantorUMCBaseVideoDecoder::Transform(IMediaSample* input, IMediaSample* output) {
    if (!engine || !input)
        return E_POINTER;
    // A picture coded by a preroll sample is needed as a reference, not shown,
    // also when the reorder delay hands it out during a later sample.
    incoming_.preroll = input->IsPreroll() == S_OK;
    incoming_.discontinuity = input->IsDiscontinuity() == S_OK;
    incoming_.syncPoint = input->IsSyncPoint() == S_OK;
    incomingPending_ = true;
    PictureRun run(*this, output);
    if (std::exchange(outputRetyped_, false))
        run.FormatChanged();
    HRESULT hr = DecodeUnits(run, input);
    TakeSampleMarks();
    HRESULT finished = run.Finish();
    return FAILED(hr) ? hr : finished;
}

HRESULT CVantorUMCBaseVideoDecoder::DrainEngine(PictureRun& run) {
    for (;;) {
        run.BeginPicture();
        if (engine->DecodePicture(nullptr, &run) != UMC::UMC_OK)
            return S_OK;
        if (FAILED(run.Refusal()))
            return run.Refusal();
        if (!run.FrameGiven())
            continue;  // not shown
        HRESULT hr = run.Keep();
        if (FAILED(hr))
            return hr;
    }
}

HRESULT CVantorUMCBaseVideoDecoder::EndOfStream() {
    ICodecOwner* owner = ownerLink.OwnerFilter();
    if (!owner || !owner->HasOutputPin() || !engine || !outputStage.HasOutputType())
        return S_OK;
    PictureRun run(*this, nullptr, PictureRun::Kind::Drain);
    // The last unit of the stream has no start code after it: decode it first.
    UMC::MediaData unit;
    for (HRESULT hr = NextUnit(UnitSource::StreamEnd, nullptr, &unit); hr == S_OK || hr == E_INVALIDARG;
         hr = NextUnit(UnitSource::StreamEnd, nullptr, &unit)) {
        if (hr == S_OK && DecodeOneUnit(run, &unit) != S_OK)
            break;
    }
    const HRESULT drained = DrainEngine(run);
    const HRESULT finished = run.Finish();
    // A picture that could not leave is lost: the filter must hear why.
    if (FAILED(run.FirstFailure()))
        return run.FirstFailure();
    return FAILED(drained) ? drained : (FAILED(finished) ? finished : S_OK);
}
