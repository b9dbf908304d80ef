/*
 * Decodes one video stream to a picture file on a single calling thread, standing in for the graph
 * that would normally surround the decoder object. Prepare opens the source and builds the input
 * type; Stream then agrees on types, commits the allocators, opens the output and feeds the stream
 * in pieces to Transform. Pictures reach PictureOutput by two routes: through ToolOwner::Deliver
 * when the decoder calls it, or from the loop itself when Transform answers S_OK. One
 * SampleStamper counts frames for the loop and is also lent to the decoder. Failures inside the
 * owner's callbacks travel back as text in ToolOwner::error, which the loop reads after each
 * Transform.
 */
#include "decode_job.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/media_type_functions.h"
#include "decoder/mpeg12_decoder.h"
#include "decoder_refusal.h"
#include "input_media_type.h"
#include "mediatype/em_media_type.h"
#include "native_allocator.h"
#include "output_type_text.h"
#include "picture_output.h"
#include "progress_line.h"
#include "scc_writer.h"
#include "video_source.h"

namespace vantor::tool {

namespace {

using Clock = std::chrono::steady_clock;

void Report(const std::string& message) { std::fprintf(stderr, "vantor: %s\n", message.c_str()); }

// The cast to unsigned keeps a failure code, which is negative as an HRESULT, in eight digits:
// E_FAIL gives 0x80004005.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Releases a COM reference at scope exit.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference without an AddRef, so the caller must not release it as
    // well.
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { Reset(); }
    // A copy would release the same reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void Reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    // For calls that return an interface through a pointer. The old reference is released first,
    // because the call overwrites p_ and it would otherwise leak.
    T** Out() {
        Reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// Stamps output samples as the decoder filter does: frame n covers
// [n × duration, (n + 1) × duration), every picture is a sync point, and the
// first one follows a discontinuity.
class SampleStamper final : public IVantorOutputSamplesProvider {
public:
    explicit SampleStamper(REFERENCE_TIME duration) : duration_(duration) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IVantorOutputSamplesProvider)) {
            *object = static_cast<IVantorOutputSamplesProvider*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the job's stack: references are not counted.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    // A constant above zero: a Release by the decoder destroys nothing, so the stamper has to
    // outlive every holder of the pointer.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Each call uses up one frame number, so it must run exactly once for each picture that is
    // output.
    HRESULT STDMETHODCALLTYPE PrepareOutputSample(IMediaSample* sample) override {
        if (!sample)
            return E_POINTER;
        // Times are in units of 100 ns. At 25 frames per second the duration is 400 000, so frame
        // 3 runs from 1 200 000 to 1 600 000, where frame 4 starts.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(stamped_) * duration_;
        REFERENCE_TIME stop = start + duration_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(stamped_ == 0 ? TRUE : FALSE);
        ++stamped_;
        return S_OK;
    }

private:
    REFERENCE_TIME duration_;
    uint64_t stamped_ = 0;
};

// The decoder's view of its filter: buffers from the output allocator, and
// every delivered picture written out in the order it arrives (display order),
// its field-1 caption pairs (when asked for) timed by the picture.
class ToolOwner final : public ICodecOwner {
public:
    // `captions` may be null; all three stay the caller's.
    ToolOwner(IMemAllocator* allocator, SampleStamper* stamper, PictureOutput* output, SccWriter* captions)
        : allocator_(allocator), stamper_(stamper), output_(output), captions_(captions) {}

    bool HasOutputPin() override { return true; }

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags) override {
        // One thread does everything here, so waiting for a buffer would wait forever.
        const HRESULT hr = allocator_->GetBuffer(sample, start, stop, flags | AM_GBF_NOWAIT);
        // The decoder gets only the HRESULT; the text is kept here for the job, and an earlier
        // message is not overwritten.
        if (hr == VFW_E_TIMEOUT && error.empty())
            error = "the decoder holds every output buffer";
        return hr;
    }

    // After a failure every further picture is refused, so the file never continues past a gap.
    HRESULT Deliver(IMediaSample* sample) override {
        if (!error.empty())
            return E_FAIL;
        if (!output_->Write(sample, &error))
            return E_FAIL;
        // Comes after the write, so a picture that could not be written leaves no captions in the
        // SCC file.
        PictureLeft(sample);
        return S_OK;
    }

    // Replaces the pairs held so far, so it has to be called before the picture they belong to
    // leaves. Pairs of fields 1, 2, 1 leave two in field1_; without a caption writer none are
    // kept.
    void TakePictureCaptions(const vantor::CaptionPair* pairs, size_t count) override {
        field1_.clear();
        for (size_t i = 0; captions_ && i < count; ++i)
            if (pairs[i].field == 1)
                field1_.push_back(pairs[i]);
    }

    // The picture whose captions came last has left, stamped with its time.
    void PictureLeft(IMediaSample* sample) {
        // The sample must already carry its time. If it has none, its pairs are dropped, not held
        // over, since they would then be timed by the next picture.
        REFERENCE_TIME start = 0, stop = 0;
        if (captions_ && SUCCEEDED(sample->GetTime(&start, &stop)))
            for (const vantor::CaptionPair& pair : field1_)
                captions_->AddPair(start, pair.bytes[0], pair.bytes[1]);
        field1_.clear();
    }

    HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) override {
        if (!provider)
            return E_POINTER;
        *provider = stamper_;
        stamper_->AddRef();
        return S_OK;
    }

    // The output file holds pictures of one size and aspect: a stream that
    // changes them ends here rather than going on in pictures that do not fit.
    HRESULT RenegotiateOutput(const AM_MEDIA_TYPE&, const CMediaTypeList&) override {
        // The loop looks at this text before the HRESULT of Transform, so the user reads the
        // reason and not just a code.
        if (error.empty())
            error = "the stream changes its picture size or aspect ratio";
        return VFW_E_CHANGING_FORMAT;
    }

    // The first failure in a delivery, for the job to report.
    std::string error;

private:
    IMemAllocator* allocator_;
    SampleStamper* stamper_;
    PictureOutput* output_;
    SccWriter* captions_;
    std::vector<vantor::CaptionPair> field1_;  // of the picture that leaves next
};

// The decoder's first offer of the wanted subtype, as a graph's connection
// takes it: the VIDEOINFOHEADER2 variant, which carries the picture aspect
// ratio and the interlace flags.
bool ChooseOutputType(CVantorIUMCMpeg12Decoder& decoder, const GUID& subtype, CMediaType* chosen) {
    // Offers are asked for by index from 0 until one matches. A match that cannot be copied into
    // `chosen` counts as no match and the search goes on.
    bool found = false;
    AM_MEDIA_TYPE type;
    for (int i = 0; !found; ++i) {
        InitMediaType(&type);
        // Compared with S_OK exactly, because the end of the list is usually told by
        // VFW_S_NO_MORE_ITEMS, a success code that SUCCEEDED would let through forever.
        if (decoder.GetMediaType(i, &type) != S_OK) {
            FreeMediaType(type);
            break;
        }
        found = IsEqualGUID(type.subtype, subtype) && SUCCEEDED(chosen->Set(type));
        // Each offer may own a format block, so it is freed in every round, whether it matched or
        // not.
        FreeMediaType(type);
    }
    return found;
}

bool CreateAllocator(Ref<MemAllocator>* allocator, std::string* error) {
    MemAllocator* created = MemAllocator::Create();
    if (!created) {
        *error = "out of memory";
        return false;
    }
    *allocator->Out() = created;
    return true;
}

// One decoding run. The allocators and the output are members, so they outlive the decoder, which
// is local to Stream. The options are held by reference and must outlive the job.
class DecodeJob {
public:
    explicit DecodeJob(const DecodeOptions& options) : options_(options) {}
    int Run();

private:
    bool Prepare();
    bool Stream();
    // Prints at once and answers false, so one statement can both report and end a step. Callers
    // that may already have failed test `ok` first, which keeps it to one message.
    bool Fail(const std::string& message) {
        Report(message);
        return false;
    }

    const DecodeOptions& options_;
    VideoSource source_;
    CMediaType inputType_;
    CMediaType outputType_;
    REFERENCE_TIME frameDuration_ = 0;
    Ref<MemAllocator> inputAllocator_;
    Ref<MemAllocator> outputAllocator_;
    PictureOutput output_;
};

bool DecodeJob::Prepare() {
    std::string error;
    if (!source_.Open(options_.input, &error))
        return Fail(error);
    if (options_.verbose && source_.SkippedBytes() > 0)
        std::fprintf(stderr, "vantor: %s\n", DescribeSkippedBytes(source_.Kind(), source_.SkippedBytes()).c_str());
    const SequenceHeaderInfo& header = source_.Header();
    const HRESULT built = BuildInputMediaType(source_.HeaderBytes(), header, &inputType_, &error);
    if (FAILED(built))
        return Fail(options_.input + ": " + (built == E_OUTOFMEMORY ? std::string("out of memory") : error));
    frameDuration_ = FrameDuration100ns(header);
    return true;
}

// The order follows a graph: input type, output type, buffers, then streaming. Up to
// StartStreaming a failure simply returns; after it, failures only clear `ok`, so that the
// shutdown at the end still runs.
bool DecodeJob::Stream() {
    std::string error;
    if (!CreateAllocator(&inputAllocator_, &error) || !CreateAllocator(&outputAllocator_, &error))
        return Fail(error);
    // The stamper, the caption writer and the owner are declared before the decoder, so they are
    // destroyed after it and its pointers to them stay valid.
    SampleStamper stamper(frameDuration_);
    const SequenceHeaderInfo& header = source_.Header();
    std::unique_ptr<SccWriter> captions;
    if (!options_.captions.empty())
        captions = std::make_unique<SccWriter>(header.frameRateNumerator, header.frameRateDenominator);
    ToolOwner owner(outputAllocator_.get(), &stamper, &output_, captions.get());

    HRESULT hr = S_OK;
    // A constructor cannot return a result, so it reports failure through `hr`.
    CVantorIUMCMpeg12Decoder decoder(&owner, &hr);
    if (FAILED(hr))
        return Fail("cannot create the decoder (" + Hex(hr) + ")");
    decoder.SetThreadCount(options_.threads);
    if (FAILED(hr = decoder.CheckInputType(&inputType_)) ||
        FAILED(hr = decoder.SetMediaType(PINDIR_INPUT, &inputType_)))
        return Fail(options_.input + ": " + InputRefusal(source_.Header()) + " (" + Hex(hr) + ")");
    const GUID& subtype = PictureFormatSubtype(options_.format);
    if (!ChooseOutputType(decoder, subtype, &outputType_))
        return Fail(std::string("the decoder offers no ") + PictureFormatName(options_.format) + " output");
    if (FAILED(hr = decoder.CheckTransform(&inputType_, &outputType_)) ||
        FAILED(hr = decoder.SetMediaType(PINDIR_OUTPUT, &outputType_)))
        return Fail(std::string("the decoder refuses ") + PictureFormatName(options_.format) + " output (" + Hex(hr) +
                    ")");
    if (options_.verbose)
        std::fprintf(stderr, "vantor: output type %s\n", DescribeOutputType(outputType_).c_str());

    ALLOCATOR_PROPERTIES request{};
    if (FAILED(hr = decoder.DecideBufferSize(outputAllocator_.get(), &request)) ||
        FAILED(hr = outputAllocator_->Commit()))
        return Fail("cannot allocate output buffers (" + Hex(hr) + ")");
    SampleCutter cutter(options_.cut);
    // The input buffer need not be larger than the file. If the largest piece were 65 536 bytes
    // and the file had 1000, it would get 1000; with a file size of 0 the largest piece decides.
    const uint64_t bound = source_.FileSize() > 0 ? source_.FileSize() : cutter.MaxSize();
    // One buffer is enough because each round releases its input sample before the next round asks
    // for one.
    ALLOCATOR_PROPERTIES inputRequest{1, static_cast<LONG>(std::min<uint64_t>(cutter.MaxSize(), bound)), 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    if (FAILED(hr = inputAllocator_->SetProperties(&inputRequest, &actual)) || FAILED(hr = inputAllocator_->Commit()))
        return Fail("cannot allocate input buffers (" + Hex(hr) + ")");

    // Opened only after the decoder has accepted both types and the buffers exist, so a refused
    // stream or format fails before the output is touched.
    if (!output_.Open(options_, Y4mInfoFromSequence(source_.Header()), &error))
        return Fail(error);

    if (FAILED(hr = decoder.StartStreaming()))
        return Fail("the decoder cannot start (" + Hex(hr) + ")");
    const Clock::time_point start = Clock::now();
    ProgressLine progress(source_.FileSize());
    uint64_t bytes = 0;
    bool ok = true;
    for (bool first = true;; first = false) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        // False means either the end of the stream or a read failure; only a non-empty `error`
        // tells them apart.
        if (!source_.Next(cutter.Next(), &data, &length, &error)) {
            if (!error.empty())
                ok = Fail(error);
            break;
        }
        Ref<IMediaSample> in;
        BYTE* buffer = nullptr;
        if (FAILED(hr = inputAllocator_->GetBuffer(in.Out(), nullptr, nullptr, AM_GBF_NOWAIT)) ||
            FAILED(hr = in->GetPointer(&buffer))) {
            ok = Fail("no input buffer (" + Hex(hr) + ")");
            break;
        }
        // Relies on Next giving no more bytes than the cutter asked for, as the buffer is sized
        // for the largest piece.
        std::memcpy(buffer, data, length);
        in->SetActualDataLength(static_cast<LONG>(length));
        // Only the first piece is marked, as the start of the stream at time 0. Output times come
        // from counting frames, not from the input.
        if (first) {
            REFERENCE_TIME zero = 0;
            in->SetTime(&zero, nullptr);
            in->SetSyncPoint(TRUE);
            in->SetDiscontinuity(TRUE);
        }
        // Every piece gets an output buffer, even if no picture comes of it; the Ref gives it back
        // at the end of the round.
        Ref<IMediaSample> out;
        if (FAILED(hr = outputAllocator_->GetBuffer(out.Out(), nullptr, nullptr, AM_GBF_NOWAIT))) {
            ok = Fail("no output buffer (" + Hex(hr) + ")");
            break;
        }
        hr = decoder.Transform(in.get(), out.get());
        bytes += length;
        // Tested before `hr`, because a failed callback usually makes Transform fail too and its
        // text says more.
        if (!owner.error.empty()) {
            ok = Fail(owner.error);
            break;
        }
        if (FAILED(hr)) {
            // The count already includes the piece just fed: a failure in the third piece of 4096
            // bytes is reported near byte 12 288.
            ok = Fail(options_.input + ": decoding failed near video byte " + std::to_string(bytes) + " (" + Hex(hr) +
                      ")");
            break;
        }
        // Other success codes mean that `out` holds no picture to write. The stamp comes first,
        // since PictureLeft reads the time it sets.
        if (hr == S_OK) {
            stamper.PrepareOutputSample(out.get());
            if (!output_.Write(out.get(), &error)) {
                ok = Fail(error);
                break;
            }
            owner.PictureLeft(out.get());
        }
        progress.Update(output_.Frames(), bytes);
    }
    if (ok) {
        // Pictures the decoder still holds can come out here through Deliver, so the owner's error
        // is checked once more. After a failure this step is skipped.
        decoder.EndOfStream();
        if (!owner.error.empty())
            ok = Fail(owner.error);
    }
    decoder.StopStreaming();
    progress.Clear();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Decommitted after StopStreaming, once the decoder has stopped working with the buffers.
    inputAllocator_->Decommit();
    outputAllocator_->Decommit();
    // Close runs after a failure too; testing `ok` last keeps its message from following an
    // earlier one.
    if (!output_.Close(&error) && ok)
        ok = Fail(error);
    // The captions of the pictures written so far, also when decoding stopped early.
    if (captions && !captions->WriteFile(options_.captions, &error) && ok)
        ok = Fail(error);
    if (!ok)
        return false;

    const uint64_t frames = output_.Frames();
    std::fprintf(stderr, "decoded %llu frames %ux%u in %.2f s (%.1f fps)\n", static_cast<unsigned long long>(frames),
                 source_.Header().width, source_.Header().height, seconds,
                 seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    // A run without any failing call still counts as failed if it produced no picture.
    if (frames == 0)
        return Fail(options_.input + ": no picture could be decoded");
    return true;
}

// Stream runs only if Prepare succeeded; the exit code is 0 for success and 1 for any failure.
int DecodeJob::Run() { return Prepare() && Stream() ? 0 : 1; }

}  // namespace

int RunNativeDecode(const DecodeOptions& options) {
    DecodeJob job(options);
    return job.Run();
}

}  // namespace vantor::tool
