/*
 * Decodes a stream by building a DirectShow graph of source, decoder and picture sink, with a
 * caption sink on request, and running it to its end. The decoder comes from the module beside the
 * program or from the graph's own search, whose choice is then checked. The picture output opens
 * once the graph stands and is closed after the run; captions are written last, after a run that
 * gave pictures. Failures are printed where they occur, and the steps hand on only true or false.
 */
#include "graph_decode_job.h"

#include <cstdio>
#include <memory>
#include <string>

#include "caption_sink.h"
#include "com_ref.h"
#include "decoder_module.h"
#include "decoder_refusal.h"
#include "graph_run.h"
#include "hresult_text.h"
#include "output_type_text.h"
#include "picture_sink.h"
#include "progress_line.h"
#include "scc_writer.h"
#include "stream_source.h"

namespace vantor::tool {

namespace {

void Report(const std::string& message) { std::fprintf(stderr, "vantor: %s\n", message.c_str()); }

// The filter that owns `pin`'s peer, or null when it is unconnected.
Ref<IBaseFilter> PeerFilter(IPin* pin) {
    Ref<IBaseFilter> filter;
    Ref<IPin> peer;
    if (pin->ConnectedTo(peer.Out()) != S_OK)
        return filter;
    PIN_INFO info{};
    // QueryPinInfo returns the filter with a reference already counted for the caller. Storing it
    // through Out takes that reference over, so there is no AddRef or Release here.
    if (SUCCEEDED(peer->QueryPinInfo(&info)))
        *filter.Out() = info.pFilter;
    return filter;
}

std::wstring FilterName(IBaseFilter* filter) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return L"?";
    // The graph pointer comes with a counted reference as well; without this Release the graph
    // could not be destroyed.
    if (info.pGraph)
        info.pGraph->Release();
    return info.achName;
}

// One decode, run once. Build has to succeed before Stream, which uses the graph interfaces, the
// source and the sink unchecked.
class GraphDecodeJob {
public:
    explicit GraphDecodeJob(const DecodeOptions& options) : options_(options) {}
    int Run() { return Build() && Stream() ? 0 : 1; }

private:
    bool Build();
    bool ConnectDirectly();
    bool ConnectThroughRegistry();
    // With --cc: the program's caption sink on the decoder's CC pin.
    bool ConnectCaptions();
    bool WriteCaptions();
    void ReportOutputType();
    bool Stream();
    // Runs the graph until the stream completes or fails; false with the
    // failure reported.
    bool RunToCompletion(double* seconds);
    // Prints at once, so a caller that receives false just passes it on; printing again would
    // repeat the message.
    bool Fail(const std::string& message) {
        Report(message);
        return false;
    }

    const DecodeOptions& options_;
    // Declared first, so that it goes last: nothing of the module may outlive it.
    DecoderModule module_;
    // The sink works with a pointer to this, so it stands before the sink and is destroyed after
    // it.
    PictureOutput output_;
    Ref<CStreamSource> source_;
    Ref<CPictureSink> sink_;
    // Stands before the caption sink for the same reason: the sink is given the bare pointer.
    std::unique_ptr<SccWriter> captionWriter_;
    Ref<CCaptionSink> captionSink_;
    Ref<IBaseFilter> decoder_;
    // The graph and its two interfaces stand last and are released first, which lets the graph
    // drop its hold on the filters while the members they use still exist.
    Ref<IGraphBuilder> graph_;
    Ref<IMediaControl> control_;
    Ref<IMediaEvent> events_;
};

bool GraphDecodeJob::Build() {
    std::string error;
    *source_.Out() = CStreamSource::Create({options_.input}, options_.cut, &error);
    if (!source_)
        return Fail(error);
    // A reference into the source's own list, as is `header` below, so both depend on source_
    // staying in place.
    const StreamPart& first = source_->Pin()->Parts()[0];
    if (options_.verbose && first.skippedBytes > 0)
        std::fprintf(stderr, "vantor: %s\n", DescribeSkippedBytes(first.kind, first.skippedBytes).c_str());
    const SequenceHeaderInfo& header = first.header;
    *sink_.Out() = CPictureSink::Create(PictureFormatSubtype(options_.format), &output_, header.width, header.height);
    if (!sink_)
        return Fail("out of memory");

    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.OutVoid());
    if (FAILED(hr))
        return Fail("no DirectShow filter graph manager: " + DescribeHResult(hr));
    if (FAILED(hr = graph_->QueryInterface(IID_IMediaControl, control_.OutVoid())) ||
        FAILED(hr = graph_->QueryInterface(IID_IMediaEvent, events_.OutVoid())))
        return Fail("the filter graph manager lacks its control interfaces: " + DescribeHResult(hr));
    // Pins can be connected only when their filters are in the graph, so both ends are added
    // before either way of connecting is tried.
    if (FAILED(hr = graph_->AddFilter(source_->Filter(), L"vantor source")) ||
        FAILED(hr = graph_->AddFilter(sink_->Filter(), L"vantor sink")))
        return Fail("cannot add the program's filters to the graph: " + DescribeHResult(hr));
    if (!(options_.registered ? ConnectThroughRegistry() : ConnectDirectly()))
        return false;
    // Has to come after the main connection, since both ways of making it set decoder_, where the
    // CC pin is looked up.
    if (!options_.captions.empty() && !ConnectCaptions())
        return false;
    if (options_.verbose)
        ReportOutputType();
    // Only now, so that a graph that cannot be built leaves no empty file behind.
    if (!output_.Open(options_, Y4mInfoFromSequence(header), &error))
        return Fail(error);
    return true;
}

// The type the sink's connection agreed on; a type that the decoder corrects
// on a later picture is reported by the sink.
void GraphDecodeJob::ReportOutputType() {
    // ConnectionMediaType fills in a copy whose format block belongs to the caller, hence the
    // FreeMediaType.
    AM_MEDIA_TYPE type{};
    if (SUCCEEDED(sink_->InputPin()->ConnectionMediaType(&type))) {
        std::fprintf(stderr, "vantor: output type %s\n", DescribeOutputType(type).c_str());
        FreeMediaType(type);
    }
    // Switched on after the first report, and also when the agreed type could not be read.
    sink_->ReportTypeChanges(true);
}

bool GraphDecodeJob::ConnectDirectly() {
    std::string error;
    if (!module_.Load(&error))
        return Fail(error);
    HRESULT hr = module_.CreateDecoder(decoder_.Out());
    if (FAILED(hr))
        return Fail("cannot create the decoder from " + Narrow(module_.Path()) + ": " + DescribeHResult(hr));
    if (FAILED(hr = graph_->AddFilter(decoder_.get(), L"Vantor Mpeg2 Decoder")))
        return Fail("cannot add the decoder to the graph: " + DescribeHResult(hr));
    Ref<IPin> decoderIn, decoderOut;
    Ref<IEnumPins> pins;
    // The first pin listed is taken as the input and the second as the output, so this relies on
    // the decoder's pin order. A failed or short enumeration leaves a null that the test below
    // catches.
    if (SUCCEEDED(decoder_->EnumPins(pins.Out()))) {
        pins->Next(1, decoderIn.Out(), nullptr);
        pins->Next(1, decoderOut.Out(), nullptr);
    }
    if (!decoderIn || !decoderOut)
        return Fail("the decoder has no pins");
    // ConnectDirect inserts no filters of its own, so a failure here concerns just these two pins
    // and can be worded from the stream's header. The null type leaves the choice of type to them.
    if (FAILED(hr = graph_->ConnectDirect(source_->Pin(), decoderIn.get(), nullptr)))
        return Fail(options_.input + ": " + InputRefusal(source_->Pin()->Parts()[0].header) + ": " +
                    DescribeHResult(hr));
    if (FAILED(hr = graph_->ConnectDirect(decoderOut.get(), sink_->InputPin(), nullptr)))
        return Fail(std::string("the decoder offers no ") + PictureFormatName(options_.format) +
                    " output the sink takes: " + DescribeHResult(hr));
    return true;
}

bool GraphDecodeJob::ConnectThroughRegistry() {
    HRESULT hr = graph_->Connect(source_->Pin(), sink_->InputPin());
    // Tested ahead of the general failure, because for a 4:4:4 stream the hint about registering
    // the module would lead the user astray.
    if (FAILED(hr) && source_->Pin()->Parts()[0].header.chromaFormat == 3)
        return Fail(options_.input + ": " + InputRefusal(source_->Pin()->Parts()[0].header) + ": " +
                    DescribeHResult(hr));
    if (FAILED(hr))
        return Fail(std::string("the graph found no decoder from the stream to ") + PictureFormatName(options_.format) +
                    " (is the module registered? see 'vantor register'): " + DescribeHResult(hr));
    // What the graph put between our two filters, from the source on.
    Ref<IBaseFilter> inserted = PeerFilter(source_->Pin());
    if (!inserted)
        return Fail("the graph reports a connection but the source is not connected");
    // If GetClassID fails, the id is still GUID_NULL, and the comparison below rejects the filter.
    CLSID clsid = GUID_NULL;
    inserted->GetClassID(&clsid);
    const std::string name = Narrow(FilterName(inserted.get()));
    std::fprintf(stderr, "vantor: intelligent connect inserted '%s' %s\n", name.c_str(), GuidText(clsid).c_str());
    if (!IsEqualGUID(clsid, kVantorMpeg2DecoderClsid))
        return Fail("the graph chose '" + name + "', not the Vantor Mpeg2 Decoder " +
                    GuidText(kVantorMpeg2DecoderClsid));
    Ref<IBaseFilter> feeding = PeerFilter(sink_->InputPin());
    // The filter after the source must also be the one before the sink. With source, decoder,
    // converter and sink in a row, the sink's peer is the converter, the pointers differ and the
    // graph is refused.
    if (feeding.get() != inserted.get())
        return Fail("the graph put more filters than the decoder between source and sink, ending with '" +
                    Narrow(FilterName(feeding.get())) + "'");
    *decoder_.Out() = inserted.get();
    // `inserted` releases its own reference on return, so decoder_ needs one of its own for the
    // pointer just stored.
    decoder_->AddRef();
    return true;
}

bool GraphDecodeJob::ConnectCaptions() {
    const SequenceHeaderInfo& header = source_->Pin()->Parts()[0].header;
    // The writer gets the frame rate of the first sequence header and has to exist before the sink
    // that is created over it.
    captionWriter_ = std::make_unique<SccWriter>(header.frameRateNumerator, header.frameRateDenominator);
    *captionSink_.Out() = CCaptionSink::Create(captionWriter_.get());
    if (!captionSink_)
        return Fail("out of memory");
    HRESULT hr = graph_->AddFilter(captionSink_->Filter(), L"vantor caption sink");
    if (FAILED(hr))
        return Fail("cannot add the caption sink to the graph: " + DescribeHResult(hr));
    Ref<IPin> captions;
    if (FAILED(hr = decoder_->FindPin(L"CC", captions.Out())))
        return Fail("the decoder has no CC pin: " + DescribeHResult(hr));
    if (FAILED(hr = graph_->ConnectDirect(captions.get(), captionSink_->InputPin(), nullptr)))
        return Fail("the decoder's CC pin does not connect to the caption sink: " + DescribeHResult(hr));
    return true;
}

bool GraphDecodeJob::WriteCaptions() {
    // Without a writer no captions were asked for, which counts as success.
    if (!captionWriter_)
        return true;
    std::string error;
    if (!captionWriter_->WriteFile(options_.captions, &error))
        return Fail(error);
    return true;
}

bool GraphDecodeJob::RunToCompletion(double* seconds) {
    ProgressLine progress(source_->Pin()->Parts()[0].fileSize);
    // The callback refreshes the progress line while the graph runs, from the sink's picture count
    // and the source's byte count.
    const GraphRun run = RunGraphToCompletion(
        control_.get(), events_.get(), [&] { progress.Update(sink_->Pictures(), source_->Pin()->BytesDelivered()); });
    progress.Clear();
    *seconds = run.seconds;
    if (run.end == GraphEnd::Completed)
        return true;
    // The graph never got going, so the run's own text is the reason and the filters are not
    // asked.
    if (run.end == GraphEnd::NotRun)
        return Fail(run.error);
    // The filters of our own know best what went wrong.
    const std::string readError = source_->Pin()->ReadError();
    // Read errors are asked for before write errors, and the graph's bare failure code is used
    // only when neither filter has a text of its own.
    if (!readError.empty())
        return Fail(readError);
    const std::string writeError = sink_->WriteError();
    if (!writeError.empty())
        return Fail(writeError);
    return Fail(options_.input + ": the graph stopped after " + std::to_string(sink_->Pictures()) +
                " pictures: " + DescribeHResult(run.failure));
}

bool GraphDecodeJob::Stream() {
    double seconds = 0;
    const bool ran = RunToCompletion(&seconds);
    std::string error;
    // The output is closed after a failed run too. Its error is printed only when the run
    // succeeded, because a failed run has already printed its own.
    if (!output_.Close(&error) && ran)
        return Fail(error);
    if (!ran)
        return false;
    const SequenceHeaderInfo& header = source_->Pin()->Parts()[0].header;
    const uint64_t frames = sink_->Pictures();
    std::fprintf(stderr, "decoded %llu frames %ux%u in %.2f s (%.1f fps)\n", static_cast<unsigned long long>(frames),
                 header.width, header.height, seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    // A graph can complete without delivering a picture. That counts as a failure, so the exit
    // code is 1 and no caption file is written.
    if (frames == 0)
        return Fail(options_.input + ": no picture could be decoded");
    return WriteCaptions();
}

}  // namespace

// COM must be initialised on this thread and stay so until the return, because the job's
// destructor still releases the graph and filters.
int RunGraphDecode(const DecodeOptions& options) {
    GraphDecodeJob job(options);
    return job.Run();
}

}  // namespace vantor::tool
