// What a filter says about itself: interfaces, names, pins, state, setup.
#include "graph_fixture.h"

namespace dshowtest {
namespace {

using FilterIdentity = LeakCheckedTest;

TEST_F(FilterIdentity, InterfacesSitWhereTheGraphLooksForThem) {
    Ref<FrameSource> source(FrameSource::Create(SourceConfig()));
    Ref<CopyTransform> transform(CopyTransform::Create());
    Ref<RecordingSink> sink(RecordingSink::Create(FrameSink()));
    IUnknown* sourcePin = static_cast<IPin*>(source->Pin());
    IUnknown* in = transform->InputPin();
    IUnknown* out = transform->OutputPin();

    // Seeking lives on output pins and on the renderer, never on a source's or
    // a transform's filter object (the graph would seek twice).
    struct Case {
        const char* what;
        IUnknown* object;
        const IID& iid;
        bool present;
    } cases[] = {
        {"source filter seeking", source->Filter(), IID_IMediaSeeking, false},
        {"source pin seeking", sourcePin, IID_IMediaSeeking, true},
        {"transform filter seeking", transform->Filter(), IID_IMediaSeeking, false},
        {"transform filter position", transform->Filter(), IID_IMediaPosition, false},
        {"transform filter renderer flags", transform->Filter(), IID_IAMFilterMiscFlags, false},
        {"transform output seeking", out, IID_IMediaSeeking, true},
        {"transform output position", out, IID_IMediaPosition, true},
        {"transform output quality", out, IID_IQualityControl, true},
        {"transform input seeking", in, IID_IMediaSeeking, false},
        {"transform input memory pin", in, IID_IMemInputPin, true},
        {"transform output memory pin", out, IID_IMemInputPin, false},
        {"sink seeking", sink->Filter(), IID_IMediaSeeking, true},
        {"sink position", sink->Filter(), IID_IMediaPosition, true},
        {"sink renderer flags", sink->Filter(), IID_IAMFilterMiscFlags, true},
        {"filter setup", transform->Filter(), IID_IAMovieSetup, true},
        {"filter media filter", transform->Filter(), IID_IMediaFilter, true},
        {"filter persist", transform->Filter(), IID_IPersist, true},
    };
    for (const Case& c : cases) {
        Ref<IUnknown> got;
        HRESULT hr = c.object->QueryInterface(c.iid, got.OutVoid());
        EXPECT_EQ(SUCCEEDED(hr), c.present) << c.what;
        EXPECT_EQ(got.Get() != nullptr, c.present) << c.what;
    }

    // The pass-through shares the pin's identity.
    Ref<IMediaSeeking> seeking = Query<IMediaSeeking>(out, IID_IMediaSeeking);
    Ref<IPin> back = Query<IPin>(seeking.Get(), IID_IPin);
    EXPECT_EQ(static_cast<IUnknown*>(back.Get()), out);
    Ref<IAMFilterMiscFlags> flags = Query<IAMFilterMiscFlags>(sink->Filter(), IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));

    // Nothing upstream yet: every pass-through call says so.
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    Ref<IMediaPosition> position = Query<IMediaPosition>(out, IID_IMediaPosition);
    REFTIME length = 0;
    EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL);
}

TEST_F(FilterIdentity, NamesPinsStateAndSetup) {
    Graph graph = Graph::Make();
    Ref<CopyTransform> transform(CopyTransform::Create());
    ASSERT_EQ(graph.Add(transform->Filter(), L"copy"), S_OK);

    FILTER_INFO info{};
    ASSERT_EQ(transform->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"copy");
    ASSERT_NE(info.pGraph, nullptr);
    Ref<IUnknown> a = Query<IUnknown>(info.pGraph, IID_IUnknown);
    Ref<IUnknown> b = Query<IUnknown>(graph.builder.Get(), IID_IUnknown);
    EXPECT_EQ(a.Get(), b.Get());
    info.pGraph->Release();

    CLSID clsid{};
    EXPECT_EQ(transform->GetClassID(&clsid), S_OK);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(transform->QueryVendorInfo(&vendor), E_NOTIMPL);
    // No setup data: nothing to register.
    EXPECT_EQ(transform->Register(), S_FALSE);
    EXPECT_EQ(transform->Unregister(), S_FALSE);

    // Pins by index, by the short names, and by their own ids.
    Ref<IEnumPins> pins;
    ASSERT_EQ(transform->EnumPins(pins.Out()), S_OK);
    IPin* listed[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(listed[0], transform->InputPin());
    EXPECT_EQ(listed[1], transform->OutputPin());
    listed[0]->Release();
    listed[1]->Release();
    LPWSTR outId = nullptr;
    ASSERT_EQ(transform->OutputPin()->QueryId(&outId), S_OK);
    struct {
        const wchar_t* id;
        IPin* pin;
    } lookups[] = {{L"In", transform->InputPin()}, {L"Out", transform->OutputPin()}, {outId, transform->OutputPin()}};
    for (const auto& lookup : lookups) {
        Ref<IPin> found;
        EXPECT_EQ(transform->FindPin(lookup.id, found.Out()), S_OK) << lookup.id;
        EXPECT_EQ(found.Get(), lookup.pin) << lookup.id;
    }
    CoTaskMemFree(outId);
    Ref<IPin> missing;
    EXPECT_EQ(transform->FindPin(L"Sideways", missing.Out()), VFW_E_NOT_FOUND);

    // GetState answers the last state at once, whatever the timeout: asked
    // with INFINITE while nothing else happens to the filter, a GetState that
    // waited for anything would never return (and the watchdog would end the
    // program), so returning at all is answering at once.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(transform->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    ASSERT_EQ(transform->Pause(), S_OK);
    HRESULT answer = E_FAIL;
    graphtest::WithoutStalling("GetState(INFINITE) of a paused filter",
                               [&] { answer = transform->GetState(INFINITE, &state); });
    EXPECT_EQ(answer, S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(transform->Stop(), S_OK);

    ASSERT_EQ(graph.builder->RemoveFilter(transform->Filter()), S_OK);
    ASSERT_EQ(transform->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
}

}  // namespace
}  // namespace dshowtest
