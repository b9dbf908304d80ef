/*
 * Builds and tears down the source, decoder and sink graph that the decoder tests run, and checks
 * the pictures recorded from it. The decoders come from one module object shared by the whole
 * process, while the graph and its filters belong to a single test. SetUp has to make the graph
 * before a build helper adds filters to it, and the decoder has to exist before a sink can be
 * connected to its output.
 */
#include "decoder_fixture.h"

#include "decoder_module.h"
#include "support/test_data.h"

namespace decodertest {

namespace {

// Loaded once for the whole program: the decoders of every test come from it.
vantor::tool::DecoderModule* Module() {
    // Initialised by the first call only, so a failed load is reported in the test that happens to
    // come first; later calls get the same object without another report.
    static vantor::tool::DecoderModule* module = [] {
        auto* loaded = new vantor::tool::DecoderModule;
        std::string error;
        if (!loaded->Load(&error))
            ADD_FAILURE() << error;
        return loaded;
    }();
    return module;
}

}  // namespace

Ref<IBaseFilter> MakeModuleDecoder() {
    Ref<IBaseFilter> decoder;
    EXPECT_EQ(Module()->CreateDecoder(decoder.Out()), S_OK);
    return decoder;
}

HRESULT RegisterModule() { return Module()->Register(); }

HRESULT ModuleCanUnload() {
    // GetModuleHandleW finds only modules already in the process and takes no reference, so the
    // load has to come first.
    Module();
    HMODULE handle = GetModuleHandleW(vantor::tool::kModuleFileName);
    using CanUnloadFn = HRESULT(WINAPI*)();
    auto canUnload =
        handle ? reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(handle, "DllCanUnloadNow")))
               : nullptr;
    return canUnload ? canUnload() : E_FAIL;
}

std::string StreamPath(const std::string& name) { return test::TestDataPath(name); }

void DecoderGraphTest::SetUp() {
    LeakCheckedTest::SetUp();
    graph = Graph::Make();
}

void DecoderGraphTest::ReleaseAll() {
    graph.Teardown();
    sink.Reset();
    decoder.Reset();
    source.Reset();
}

void DecoderGraphTest::TearDown() {
    // The module is asked last, because a decoder still referenced would keep it from answering
    // S_OK.
    LeakCheckedTest::TearDown();
    EXPECT_EQ(ModuleCanUnload(), S_OK) << "objects of the module outlived the test";
}

void DecoderGraphTest::AddSourceAndDecoder(const std::vector<std::string>& paths, const vantor::tool::CutOption& cut) {
    std::string error;
    *source.Out() = StreamSource::Create(paths, cut, &error, 0, sourceMarking, sourceOptions);
    ASSERT_TRUE(source) << error;
    decoder = MakeModuleDecoder();
    ASSERT_TRUE(decoder);
    // Both filters must be in the graph before ConnectDirect, which refuses pins of filters
    // outside it.
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
    Ref<IPin> in = PinOf(decoder.Get(), PINDIR_INPUT);
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), in.Get(), nullptr), S_OK);
}

void DecoderGraphTest::BuildWithSink(const std::vector<std::string>& paths, Format format,
                                     const PictureRecording& recording, const vantor::tool::CutOption& cut,
                                     IMemAllocator* allocator) {
    // A fatal assertion returns only from the helper it fails in; this wrapper stops here too,
    // before a missing decoder is used.
    ASSERT_NO_FATAL_FAILURE(AddSourceAndDecoder(paths, cut));
    ASSERT_NO_FATAL_FAILURE(AddAndConnectSink(PictureSink(format, recording, allocator)));
}

void DecoderGraphTest::BuildWithSinkConfig(const std::vector<std::string>& paths, const SinkConfig& config) {
    ASSERT_NO_FATAL_FAILURE(AddSourceAndDecoder(paths));
    ASSERT_NO_FATAL_FAILURE(AddAndConnectSink(config));
}

void DecoderGraphTest::AddAndConnectSink(const SinkConfig& config) {
    *sink.Out() = RecordingSink::Create(config);
    ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    Ref<IPin> out = PinOf(decoder.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(graph.builder->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);
}

void DecoderGraphTest::RunToCompletion() { ASSERT_TRUE(graph.RunToCompletion()); }

void ExpectSegment(const std::vector<Picture>& pictures, int first, int last) {
    // Both ends count: 17 to 19 needs three pictures. A mismatch ends the check before any picture
    // is compared.
    ASSERT_EQ(static_cast<int>(pictures.size()), last - first + 1);
    for (size_t k = 0; k < pictures.size(); ++k) {
        const Picture& p = pictures[k];
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(p.index, first + static_cast<int>(k));
        EXPECT_EQ(p.timeResult, S_OK);
        // Times count from the segment's start, not the stream's: with first = 17, picture 19 has
        // k = 2 and runs from 800000 to 1200000.
        EXPECT_EQ(p.start, static_cast<REFERENCE_TIME>(k) * kFrame);
        EXPECT_EQ(p.stop, static_cast<REFERENCE_TIME>(k + 1) * kFrame);
        EXPECT_TRUE(p.sync);
        EXPECT_FALSE(p.preroll);
        EXPECT_EQ(p.discontinuity, k == 0);
    }
}

}  // namespace decodertest
