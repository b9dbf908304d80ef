/*
 * Runs one encode as a chain of three DirectShow filters: raw video source, encoder filter, coded
 * stream sink. Build creates both ends and the graph manager, loads the encoder's module, applies
 * the options, joins the pins and opens the output file last. Stream then runs the graph to its
 * end, closes the file and prints a summary or the reason for the failure. A step that fails
 * reports its message and answers false, which ends the job with exit code 1. The job object keeps
 * the pieces alive between the two phases, and the order of its members decides the order of their
 * release.
 */
#include "graph_encode_job.h"

#include <codecapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "VantorMpeg2Codec.h"
#include "coded_stream_sink.h"
#include "com_ref.h"
#include "decoder_module.h"
#include "encode_source.h"
#include "graph_run.h"
#include "hresult_text.h"
#include "platform/umc/encoder_thread_count.h"
#include "progress_line.h"
#include "raw_video_source.h"

namespace vantor::tool {

namespace {

// SetStreamType's numbers (the record's differ); SetRateControlMode numbers
// the modes as the record does.
constexpr LONG kStreamTypeMpeg1 = 1;
constexpr LONG kStreamTypeMpeg2 = 2;
// SetBitRate takes values below this as kbit/s.
constexpr uint32_t kKilobitLimit = 256000;

// vbv_buffer_size counts in these.
constexpr uint32_t kVbvUnitBits = 16384;

// The custom interface has no thread or VBV setting: ICodecAPI has them.
HRESULT SetCodecApiValue(IBaseFilter* encoder, const GUID& api, uint32_t number) {
    Ref<ICodecAPI> codecApi;
    HRESULT hr = encoder->QueryInterface(IID_ICodecAPI, codecApi.OutVoid());
    if (FAILED(hr))
        return hr;
    // VT_UI4 holds its number in place and owns no memory, so the VARIANT needs no VariantClear
    // after the call.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = number;
    return codecApi->SetValue(&api, &value);
}

void Report(const std::string& message) { std::fprintf(stderr, "vantor: %s\n", message.c_str()); }

// The command line's text (in the console's code page) as a BSTR; null when out of memory.
BSTR AllocLabel(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return nullptr;
    // Given no source text, SysAllocStringLen reserves `length` characters plus a terminator that
    // it sets itself. The first conversion was told the exact byte count, so `length` does not
    // include a terminator.
    BSTR label = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (label)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), label, length);
    return label;
}

class GraphEncodeJob {
public:
    explicit GraphEncodeJob(const EncodeOptions& options) : options_(options) {}
    // The && keeps Stream from running on a half-built graph: it relies on the source, sink,
    // control and event pointers that a successful Build leaves behind.
    int Run() { return Build() && Stream() ? 0 : 1; }

private:
    bool Build();
    // Sets the options through the filter's interface, as an application does.
    bool Configure();
    bool Connect();
    bool Stream();
    bool Fail(const std::string& message) {
        Report(message);
        return false;
    }

    // Only a reference is kept, so the caller's options must outlive the job.
    const EncodeOptions& options_;
    // Declared first, so that it goes last: nothing of the module may outlive it.
    DecoderModule module_;
    // The sink receives the address of this object, so it is declared before `sink_`: members are
    // destroyed in reverse order, and the job's reference to the sink goes first.
    CodedOutput output_;
    Ref<CRawVideoSource> source_;
    Ref<CCodedStreamSink> sink_;
    Ref<IBaseFilter> encoder_;
    // Declared after the filters, the graph and its two control interfaces are released before the
    // job's own references to the filters.
    Ref<IGraphBuilder> graph_;
    Ref<IMediaControl> control_;
    Ref<IMediaEvent> events_;
};

// Applies the options that were given and skips the rest, which leaves them at the values that
// SetStreamType has set. The first refusal ends the job with a message naming the setting.
bool GraphEncodeJob::Configure() {
    Ref<IVantorMpeg2VideoEncoder> settings;
    HRESULT hr = encoder_->QueryInterface(__uuidof(IVantorMpeg2VideoEncoder), settings.OutVoid());
    if (FAILED(hr))
        return Fail("the encoder filter has no IVantorMpeg2VideoEncoder: " + DescribeHResult(hr));
    // The stream type first: it resets every other value.
    const bool mpeg1 = options_.stream == UMC::StreamType::Mpeg1;
    if (FAILED(hr = settings->SetStreamType(mpeg1 ? kStreamTypeMpeg1 : kStreamTypeMpeg2)))
        return Fail(std::string("the encoder filter cannot make ") + (mpeg1 ? "MPEG-1" : "MPEG-2") +
                    " streams: SetStreamType(" + (mpeg1 ? "1" : "2") + ") answers " + DescribeHResult(hr));
    // Zero means that no rate was asked for.
    if (options_.bitRate != 0) {
        // Below 256 000 the filter reads kbit/s, so such a rate goes in kbit/s.
        uint32_t value = options_.bitRate;
        if (value < kKilobitLimit) {
            // For example, 192000 goes in as 192, and 192500 is refused because the division would
            // silently drop 500 bit/s. 256000 and above go in unchanged.
            if (value % 1000 != 0)
                return Fail("the encoder filter takes bit rates below 256 kbit/s in whole kbit/s only, not " +
                            std::to_string(value) + " bit/s");
            value /= 1000;
        }
        if (FAILED(hr = settings->SetBitRate(value)))
            return Fail("the encoder filter refuses the bit rate: " + DescribeHResult(hr));
    }
    if (options_.gopLength != 0 && FAILED(hr = settings->SetGopLength(options_.gopLength)))
        return Fail("the encoder filter refuses the GOP length: " + DescribeHResult(hr));
    if (options_.refDistance != 0 && FAILED(hr = settings->SetReferenceDistance(options_.refDistance)))
        return Fail("the encoder filter refuses the reference distance: " + DescribeHResult(hr));
    // An optional rather than a zero test, so that a mode numbered 0 can still be asked for.
    if (options_.rateControlMode &&
        FAILED(hr = settings->SetRateControlMode(static_cast<LONG>(*options_.rateControlMode))))
        return Fail("the encoder filter refuses the rate control: " + DescribeHResult(hr));
    if (options_.labelGiven) {
        BSTR label = AllocLabel(options_.label);
        if (!label)
            return Fail("out of memory");
        hr = settings->SetLabel(label);
        // Freed before the result is looked at, so that the string is released on success and on
        // refusal alike.
        SysFreeString(label);
        if (FAILED(hr))
            return Fail("the encoder filter refuses the label: " + DescribeHResult(hr));
    }
    // The option counts units of 16384 bits while this setting gets the product: 112 units become
    // 1835008.
    if (options_.vbvUnits != 0 &&
        FAILED(hr = SetCodecApiValue(encoder_.get(), CODECAPI_AVEncCommonBufferSize,
                                     static_cast<uint32_t>(options_.vbvUnits) * kVbvUnitBits)))
        return Fail("the encoder filter refuses the VBV buffer size: " + DescribeHResult(hr));
    // The engine runs no more threads than its maximum: a larger count asks for that.
    if (options_.threadsGiven &&
        FAILED(hr = SetCodecApiValue(encoder_.get(), CODECAPI_AVEncNumWorkerThreads,
                                     std::min(options_.threads, static_cast<uint32_t>(UMC::kMaxEncoderThreads)))))
        return Fail("the encoder filter refuses the thread count: " + DescribeHResult(hr));
    return true;
}

// Joins source to encoder and encoder to sink. It needs the filters to be in the graph already and
// the encoder to be configured.
bool GraphEncodeJob::Connect() {
    Ref<IPin> encoderIn, encoderOut;
    Ref<IEnumPins> pins;
    if (SUCCEEDED(encoder_->EnumPins(pins.Out()))) {
        // The first pin enumerated is taken for the input and the second for the output, so this
        // depends on the order in which the encoder filter lists them.
        pins->Next(1, encoderIn.Out(), nullptr);
        pins->Next(1, encoderOut.Out(), nullptr);
    }
    // A failed enumeration and a missing pin both leave a null pointer, so this one test covers
    // them.
    if (!encoderIn || !encoderOut)
        return Fail("the encoder has no pins");
    const Y4mInfo& info = source_->Pin()->Info();
    const std::string what = std::string(PictureFormatName(options_.inputFormat)) + " " + std::to_string(info.width) +
                             "x" + std::to_string(info.height);
    // ConnectDirect puts no other filter in between, and the null media type leaves the pins to
    // agree on one. A refusal therefore concerns exactly this pair, as the message says.
    HRESULT hr = graph_->ConnectDirect(source_->Pin(), encoderIn.get(), nullptr);
    if (FAILED(hr))
        return Fail("the encoder refuses " + what +
                    " input with these settings (bit rate, GOP, M, rate control): " + DescribeHResult(hr));
    if (FAILED(hr = graph_->ConnectDirect(encoderOut.get(), sink_->InputPin(), nullptr)))
        return Fail("the encoder's output does not reach the program's sink: " + DescribeHResult(hr));
    return true;
}

// The steps depend on each other: the module must be loaded before it can create the encoder, and
// the filters must be in the graph before their pins can be connected. Whatever an early return
// leaves behind is released by the members' destructors.
bool GraphEncodeJob::Build() {
    std::string error;
    *source_.Out() = CRawVideoSource::Create(options_, &error);
    if (!source_)
        return Fail(error);
    *sink_.Out() = CCodedStreamSink::Create(options_.stream, &output_);
    // The sink was handed `output_` while that is still closed. This works because no data flows
    // until Stream, and Build opens the file before it succeeds.
    if (!sink_)
        return Fail("out of memory");

    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.OutVoid());
    if (FAILED(hr))
        return Fail("no DirectShow filter graph manager: " + DescribeHResult(hr));
    // Both are further interfaces of the same graph object; Stream uses them to run it and to wait
    // for its events.
    if (FAILED(hr = graph_->QueryInterface(IID_IMediaControl, control_.OutVoid())) ||
        FAILED(hr = graph_->QueryInterface(IID_IMediaEvent, events_.OutVoid())))
        return Fail("the filter graph manager lacks its control interfaces: " + DescribeHResult(hr));
    if (!module_.Load(&error))
        return Fail(error);
    if (FAILED(hr = module_.CreateEncoder(encoder_.Out())))
        return Fail("cannot create the encoder from " + Narrow(module_.Path()) + ": " + DescribeHResult(hr));
    // Before connecting: the output type is built from the settings of that moment.
    if (!Configure())
        return false;
    if (FAILED(hr = graph_->AddFilter(source_->Filter(), L"vantor source")) ||
        FAILED(hr = graph_->AddFilter(encoder_.get(), L"Vantor Mpeg2 Encoder")) ||
        FAILED(hr = graph_->AddFilter(sink_->Filter(), L"vantor sink")))
        return Fail("cannot add the filters to the graph: " + DescribeHResult(hr));
    if (!Connect())
        return false;
    // Only now, so that a graph that cannot be built leaves no empty file behind.
    return output_.Open(options_.output, &error) || Fail(error);
}

// Runs the built graph and judges the outcome in order: not run, aborted, file not closed, no
// frames. The earliest cause is reported, since a later one may be just its consequence.
bool GraphEncodeJob::Stream() {
    CRawVideoSourcePin* pin = source_->Pin();
    ProgressLine progress(pin->FileSize(), "encoding");
    const GraphRun run = RunGraphToCompletion(control_.get(), events_.get(),
                                              [&] { progress.Update(pin->FramesDelivered(), pin->BytesRead()); });
    // The progress line is cleared before anything else is printed, so that messages do not run
    // into it.
    progress.Clear();
    std::string error;
    // Closed here whatever the outcome, but a failure to close is reported only if the graph
    // itself completed.
    const bool closed = output_.Close(&error);
    if (run.end == GraphEnd::NotRun)
        return Fail(run.error);
    if (run.end == GraphEnd::Aborted) {
        // The filters of our own know best what went wrong.
        const std::string readError = pin->ReadError();
        // A read error comes before a write error; the graph's own code is used only when neither
        // end has recorded a reason.
        if (!readError.empty())
            return Fail(readError);
        const std::string writeError = sink_->WriteError();
        if (!writeError.empty())
            return Fail(writeError);
        return Fail(options_.input + ": the graph stopped after " + std::to_string(pin->FramesDelivered()) +
                    " frames: " + DescribeHResult(run.failure));
    }
    if (!closed)
        return Fail(error);
    const Y4mInfo& info = pin->Info();
    const uint64_t frames = pin->FramesDelivered();
    // A graph can complete without delivering a picture, and that counts as a failed job.
    if (frames == 0)
        return Fail(options_.input + " holds no frame to encode");
    std::fprintf(stderr, "%s\n",
                 EncodeSummary(frames, info.width, info.height, run.seconds, sink_->Bytes(), info.rateNumerator,
                               info.rateDenominator)
                     .c_str());
    return true;
}

}  // namespace

// The job is a local object, so its references are dropped before this returns, while the caller's
// COM initialisation is still in force.
int RunGraphEncode(const EncodeOptions& options) {
    GraphEncodeJob job(options);
    return job.Run();
}

}  // namespace vantor::tool
