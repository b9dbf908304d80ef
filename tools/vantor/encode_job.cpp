/*
 * Encodes a y4m source on one thread by driving the codec object as a filter would: create it,
 * apply the settings, agree on types and buffers, start, transform frame by frame, drain and stop.
 * Coded samples reach the output file by two paths: the frame loop writes those that Transform
 * fills, and the owner object writes those the codec delivers itself. Failures travel as one
 * message in the job, which prints it at the end and turns it into exit code 1.
 */
#include "encode_job.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "codec/media_type_functions.h"
#include "coded_output.h"
#include "com_ref.h"
#include "encode_source.h"
#include "encoder_codec.h"
#include "native_allocator.h"
#include "progress_line.h"

namespace vantor::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Failure codes are negative as HRESULT, so the value goes to %08X as unsigned; E_FAIL reads
// 0x80004005.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// UTF-8 (as the command line has it) to the UTF-16 of a BSTR; a byte that
// does not belong to a sequence stands for itself.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
        // and 11110xxx is 4. A stray continuation byte gives 0, which makes the sequence invalid.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        // Keeps only the lead byte's payload bits. For C3 A9 that is 3, and the loop below makes
        // it (3 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The length is tested before a following byte is read, so a sequence cut off by the end
        // of the text counts as invalid and is not read past.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only the lead byte is consumed, so decoding resumes at the very next byte and a good
        // character right after a bad byte is kept.
        if (!valid) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        // A code beyond 16 bits needs a surrogate pair: 0x1F600 becomes 0xF600, which splits into
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

// The encoder's view of its filter: buffers from the output allocator, and
// every delivered sample (the pictures it drains at end of stream) written out.
class EncodeOwner final : public ICodecOwner {
public:
    // Both pointers are borrowed from the job and must stay valid for as long as the codec may
    // call back.
    EncodeOwner(IMemAllocator* allocator, CodedOutput* output) : allocator_(allocator), output_(output) {}

    bool HasOutputPin() override { return true; }

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags) override {
        // One thread does everything here, so waiting for a buffer would wait forever.
        const HRESULT hr = allocator_->GetBuffer(sample, start, stop, flags | AM_GBF_NOWAIT);
        // A timeout is how a request that may not wait reports an exhausted pool. The text is set
        // only when no earlier failure is on record.
        if (hr == VFW_E_TIMEOUT && error.empty())
            error = "the encoder holds every output buffer";
        return hr;
    }

    // Once a failure is recorded nothing more is written, so the samples still being drained
    // cannot land in the file after a gap. A failed write leaves its text in `error` and thereby
    // blocks the later ones too.
    HRESULT Deliver(IMediaSample* sample) override {
        if (!error.empty())
            return E_FAIL;
        return output_->Write(sample, &error) ? S_OK : E_FAIL;
    }

    // The encoder's codec objects stamp their samples themselves.
    HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) override {
        if (!provider)
            return E_POINTER;
        *provider = nullptr;
        return E_NOINTERFACE;
    }

    // Only decoders change their output format.
    HRESULT RenegotiateOutput(const AM_MEDIA_TYPE&, const CMediaTypeList&) override { return E_NOTIMPL; }

    // The first failure in a delivery, for the job to report.
    std::string error;

private:
    IMemAllocator* allocator_;
    CodedOutput* output_;
};

// One encode, run once: each step fills members that the later steps rely on.
class EncodeJob {
public:
    explicit EncodeJob(const EncodeOptions& options) : options_(options) {}
    // The source opens first, because negotiation needs its size, rate and media type. The first
    // step to answer false has left its text in error_ for Failed to print.
    int Run() { return source_.Open(options_, &error_) && Stream() ? 0 : Failed(); }

private:
    bool Stream();
    bool ApplySettings(CVantorMpeg12EncoderSettings* settings);
    bool Negotiate(CVantorUMCBaseVideoEncoder* codec);
    bool EncodeFrames(CVantorUMCBaseVideoEncoder* codec, EncodeOwner* owner);
    // The answer is false by design, so a step can record its message and leave in one statement.
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    int Failed() {
        std::fprintf(stderr, "vantor: %s\n", error_.c_str());
        return 1;
    }

    // Held by reference, so the options must outlive the job.
    const EncodeOptions& options_;
    EncodeSource source_;
    CMediaType outputType_;
    Ref<MemAllocator> inputAllocator_;
    Ref<MemAllocator> outputAllocator_;
    CodedOutput output_;
    std::string error_;
};

// As an application sets them through the filter's interface, in the same
// order, straight into the settings record (the quantisers have no setter
// there; the thread count and the VBV size are ICodecAPI's).
bool EncodeJob::ApplySettings(CVantorMpeg12EncoderSettings* settings) {
    // The input type sets the record's thread count, so it goes through the settings object.
    settings->SetThreadCount(static_cast<int32_t>(options_.threads));
    UMC::MPEG2EncoderParams& params = settings->params;
    // Zero marks an option that was not given, and the default set when the codec was created then
    // stays. The VBV size, GOP length and reference distance below follow the same rule.
    if (options_.bitRate != 0)
        settings->SetBitRate(options_.bitRate);
    if (options_.vbvUnits != 0)
        settings->SetVbvBufferSize(options_.vbvUnits);
    if (options_.gopLength != 0)
        params.gopLength = options_.gopLength;
    if (options_.refDistance != 0)
        params.refDistance = options_.refDistance;
    if (options_.rateControlMode)
        params.rateControlMode = *options_.rateControlMode;
    // The quantisers have a flag of their own instead of zero as the mark of absence, so a zero
    // among the given values is passed on. The three are taken together or not at all.
    if (options_.quantiserGiven)
        for (int i = 0; i < 3; ++i)
            params.vbrQuantiser[i] = options_.quantiser[i];
    if (options_.labelGiven) {
        const std::u16string text = Utf16(options_.label);
        // The BSTR stays ours and is freed whatever SetLabel answers. SysFreeString accepts null,
        // so the failed allocation needs no branch of its own.
        BSTR label = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
        const HRESULT hr = label ? settings->SetLabel(label) : E_OUTOFMEMORY;
        SysFreeString(label);
        if (FAILED(hr))
            return Fail("the encoder refuses the label (" + Hex(hr) + ")");
    }
    return true;
}

// Follows the order of a pin connection: input type, output type, then buffers. The settings must
// already be applied, since setting the input type is where a bad combination of them shows up.
bool EncodeJob::Negotiate(CVantorUMCBaseVideoEncoder* codec) {
    const CMediaType& input = source_.MediaType();
    const std::string what = std::string(PictureFormatName(source_.Format())) + " " +
                             std::to_string(source_.Info().width) + "x" + std::to_string(source_.Info().height);
    HRESULT hr = codec->CheckInputType(&input);
    if (FAILED(hr))
        return Fail("the encoder refuses " + what + " input (" + Hex(hr) + ")");
    if (FAILED(hr = codec->SetMediaType(PINDIR_INPUT, &input)))
        return Fail("the encoder refuses " + what + " input with these settings (bit rate, GOP, M, rate control) (" +
                    Hex(hr) + ")");
    // Initialised first, so that FreeMediaType finds a well-defined structure even when
    // GetMediaType filled in nothing.
    AM_MEDIA_TYPE offered;
    InitMediaType(&offered);
    hr = codec->GetMediaType(0, &offered);
    // GetMediaType can answer with a success code such as VFW_S_NO_MORE_ITEMS when it has no type
    // to give, so only S_OK counts as an offer.
    const bool haveOutput = hr == S_OK && SUCCEEDED(outputType_.Set(offered));
    FreeMediaType(offered);
    if (!haveOutput)
        return Fail("the encoder offers no output type (" + Hex(hr) + ")");
    if (FAILED(hr = codec->CheckTransform(&input, &outputType_)) ||
        FAILED(hr = codec->SetMediaType(PINDIR_OUTPUT, &outputType_)))
        return Fail("the encoder refuses its own output type (" + Hex(hr) + ")");

    ALLOCATOR_PROPERTIES request{};
    // Commit has to follow the sizing: an allocator hands out no buffers until it is committed.
    if (FAILED(hr = codec->DecideBufferSize(outputAllocator_.get(), &request)) ||
        FAILED(hr = outputAllocator_->Commit()))
        return Fail("cannot allocate output buffers (" + Hex(hr) + ")");
    // One buffer of one packed frame, with alignment 1 and no prefix. This is enough only while
    // the codec lets go of the input sample before the next turn of the frame loop; if it kept a
    // reference, the next GetBuffer would fail instead of waiting.
    ALLOCATOR_PROPERTIES inputRequest{1, static_cast<LONG>(source_.SampleBytes()), 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    if (FAILED(hr = inputAllocator_->SetProperties(&inputRequest, &actual)) || FAILED(hr = inputAllocator_->Commit()))
        return Fail("cannot allocate input buffers (" + Hex(hr) + ")");
    return true;
}

bool EncodeJob::EncodeFrames(CVantorUMCBaseVideoEncoder* codec, EncodeOwner* owner) {
    ProgressLine progress(source_.FileSize(), "encoding");
    const REFERENCE_TIME duration = source_.FrameDuration();
    const bool interlaced = source_.Fields() != FieldOrder::Progressive;
    for (;;) {
        // Declared inside the loop, so that each turn gives the buffer back to the allocator
        // before the next one asks for it.
        Ref<IMediaSample> in;
        BYTE* buffer = nullptr;
        HRESULT hr = inputAllocator_->GetBuffer(in.Out(), nullptr, nullptr, AM_GBF_NOWAIT);
        if (FAILED(hr) || FAILED(hr = in->GetPointer(&buffer)))
            return Fail("no input buffer (" + Hex(hr) + ")");
        std::string error;
        if (!source_.Next(buffer, &error)) {
            progress.Clear();
            // False from Next means either the end of the file or a failure, and the text tells
            // them apart: empty ends the loop with true, otherwise Fail answers false.
            return error.empty() || Fail(error);
        }
        // Next has already counted this frame, hence the minus one. At 25 fps the duration is
        // 400000 units of 100 ns, so the third frame has index 2 and runs from 800000 to 1200000.
        const uint64_t index = source_.FramesRead() - 1;
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(index) * duration, stop = start + duration;
        in->SetActualDataLength(static_cast<LONG>(source_.SampleBytes()));
        in->SetTime(&start, &stop);
        in->SetSyncPoint(TRUE);
        in->SetDiscontinuity(index == 0 ? TRUE : FALSE);
        // What the filter reads from an IMediaSample2; only interlaced frames need it.
        AM_SAMPLE2_PROPERTIES properties{};
        // These fields repeat what was just set on the sample itself, so a change to times, length
        // or flags has to be made in both places.
        properties.cbData = sizeof properties;
        properties.dwTypeSpecificFlags = source_.FieldFlags();
        properties.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        properties.lActual = static_cast<LONG>(source_.SampleBytes());
        properties.tStart = start;
        properties.tStop = stop;
        properties.pbBuffer = buffer;
        properties.cbBuffer = in->GetSize();

        Ref<IMediaSample> out;
        if (FAILED(hr = outputAllocator_->GetBuffer(out.Out(), nullptr, nullptr, AM_GBF_NOWAIT)))
            return Fail("no output buffer (" + Hex(hr) + ")");
        hr = codec->Transform(in.get(), interlaced ? &properties : nullptr, out.get());
        if (FAILED(hr))
            return Fail("the encoder fails on frame " + std::to_string(index + 1) + " (" + Hex(hr) + ")");
        // Another success code, such as S_FALSE, means this input produced no coded picture yet,
        // and the output buffer goes back unused. Pictures still held at the end come out through
        // the owner's Deliver.
        if (hr == S_OK && !output_.Write(out.get(), &error))
            return Fail(error);
        progress.Update(source_.FramesRead(), source_.BytesRead());
    }
}

bool EncodeJob::Stream() {
    *inputAllocator_.Out() = MemAllocator::Create();
    *outputAllocator_.Out() = MemAllocator::Create();
    if (!inputAllocator_ || !outputAllocator_)
        return Fail("out of memory");
    // Declared before the codec object, which keeps a use for this owner until it is destroyed;
    // locals go in reverse order, so the codec goes first.
    EncodeOwner owner(outputAllocator_.get(), &output_);
    EncoderCodec made;
    if (!CreateEncoderCodec(options_.stream, &owner, &made, &error_) || !ApplySettings(made.settings) ||
        !Negotiate(made.codec.get()))
        return false;
    // Only now, so that settings the encoder refuses leave no empty file behind.
    if (!output_.Open(options_.output, &error_))
        return false;
    HRESULT hr = made.codec->StartStreaming();
    if (FAILED(hr))
        return Fail("the encoder cannot start (" + Hex(hr) + ")");
    const Clock::time_point start = Clock::now();
    // From here to the close there is no early return: streaming must be stopped, the allocators
    // decommitted and the file closed after a failure too, so the outcome is carried in `ok`.
    bool ok = EncodeFrames(made.codec.get(), &owner);
    if (ok) {
        // The pictures held back for reordering, and the sequence end code.
        made.codec->EndOfStream();
        // Drained pictures are written inside Deliver, so a failed write shows up in the owner's
        // text.
        if (!owner.error.empty())
            ok = Fail(owner.error);
    }
    made.codec->StopStreaming();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    inputAllocator_->Decommit();
    outputAllocator_->Decommit();
    std::string error;
    // Close stands left of the && so that it runs in either case, but its message counts only when
    // nothing failed before; the first failure is the one reported.
    if (!output_.Close(&error) && ok)
        ok = Fail(error);
    if (!ok)
        return false;
    const Y4mInfo& info = source_.Info();
    // A source that opens but has no frames passes all the steps above, so it is turned into a
    // failure here.
    if (source_.FramesRead() == 0)
        return Fail(options_.input + " holds no frame to encode");
    std::fprintf(stderr, "%s\n",
                 EncodeSummary(source_.FramesRead(), info.width, info.height, seconds, output_.Bytes(),
                               info.rateNumerator, info.rateDenominator)
                     .c_str());
    return true;
}

}  // namespace

int RunNativeEncode(const EncodeOptions& options) {
    EncodeJob job(options);
    return job.Run();
}

}  // namespace vantor::tool
