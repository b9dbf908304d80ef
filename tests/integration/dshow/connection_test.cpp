// Connecting our pins to each other and to the runtime's, directly and
// through the graph's intelligent connect.
#include "graph_fixture.h"

namespace dshowtest {
namespace {

// Source -> copy transform -> recording sink, added to a graph by instance.
class Chain : public LeakCheckedTest {
protected:
    // The asserts end the setup at the first failed step, so a test body starts with all three
    // filters in the graph and no pin connected.
    void SetUp() override {
        LeakCheckedTest::SetUp();
        graph = Graph::Make();
        ASSERT_TRUE(graph.builder);
        source = Ref<FrameSource>(FrameSource::Create(SourceConfig()));
        transform = Ref<CopyTransform>(CopyTransform::Create());
        sink = Ref<RecordingSink>(RecordingSink::Create(FrameSink()));
        ASSERT_EQ(graph.Add(source->Filter(), L"source"), S_OK);
        ASSERT_EQ(graph.Add(transform->Filter(), L"copy"), S_OK);
        ASSERT_EQ(graph.Add(sink->Filter(), L"sink"), S_OK);
    }
    void ReleaseAll() override {
        graph.Teardown();
        source.Reset();
        transform.Reset();
        sink.Reset();
    }
    IPin* SourceOut() { return source->Pin(); }

    Graph graph;
    Ref<FrameSource> source;
    Ref<CopyTransform> transform;
    Ref<RecordingSink> sink;
};

// ConnectionMediaType fills in a format block that the caller owns, hence the FreeMediaType on
// success. An unconnected pin gives GUID_NULL, so comparing it with a real subtype fails.
GUID SubtypeOf(IPin* pin) {
    AM_MEDIA_TYPE type{};
    if (pin->ConnectionMediaType(&type) != S_OK)
        return GUID_NULL;
    GUID subtype = type.subtype;
    FreeMediaType(type);
    return subtype;
}

// Takes the same chain through four ways of connecting and expects the same subtype each time. The
// source goes first because the transform's output types come from its input connection. Each
// round ends with free pins for the next.
TEST_F(Chain, DirectAndIntelligentConnectionsAgreeOnTheFrameType) {
    CMediaType partial(&MEDIATYPE_Video);  // subtype and format GUID_NULL: wildcards
    CMediaType full = IndexedFrameType(200000);
    struct Case {
        const char* how;
        const AM_MEDIA_TYPE* type;  // for ConnectDirect; null with intelligent = intelligent connect
        bool intelligent;
    } cases[] = {
        {"direct, no type", nullptr, false},
        {"direct, partial type", &partial, false},
        {"direct, full type", &full, false},
        {"intelligent", nullptr, true},
    };
    for (const Case& c : cases) {
        HRESULT first = c.intelligent ? graph.builder->Connect(SourceOut(), transform->InputPin())
                                      : graph.ConnectDirect(SourceOut(), transform->InputPin(), c.type);
        ASSERT_EQ(first, S_OK) << c.how;
        // The output pin's first type has a subtype the sink refuses: the
        // second, the input's own, must be the one agreed.
        HRESULT second = c.intelligent ? graph.builder->Connect(transform->OutputPin(), sink->InputPin())
                                       : graph.ConnectDirect(transform->OutputPin(), sink->InputPin(), nullptr);
        ASSERT_EQ(second, S_OK) << c.how;
        EXPECT_EQ(SubtypeOf(transform->InputPin()), MEDIASUBTYPE_RGB32) << c.how;
        EXPECT_EQ(SubtypeOf(transform->OutputPin()), MEDIASUBTYPE_RGB32) << c.how;
        EXPECT_EQ(SubtypeOf(sink->InputPin()), MEDIASUBTYPE_RGB32) << c.how;

        // A connected pin takes no second connection.
        EXPECT_EQ(sink->InputPin()->ReceiveConnection(transform->OutputPin(), &full), VFW_E_ALREADY_CONNECTED);
        // The graph's Disconnect breaks just the pin it is given, so each connection needs two
        // calls, one for each end.
        EXPECT_EQ(graph.builder->Disconnect(transform->OutputPin()), S_OK);
        EXPECT_EQ(graph.builder->Disconnect(sink->InputPin()), S_OK);
        EXPECT_EQ(graph.builder->Disconnect(SourceOut()), S_OK);
        EXPECT_EQ(graph.builder->Disconnect(transform->InputPin()), S_OK);
        EXPECT_FALSE(IsConnected(transform->InputPin())) << c.how;
        EXPECT_FALSE(IsConnected(sink->InputPin())) << c.how;
    }
}

// Tries connections that must fail, each with its exact error, then checks that none left a pin
// half connected.
TEST_F(Chain, RefusedConnectionsLeaveThePinsFree) {
    // With just the major type set, this narrows the types the pins list; none match, so
    // VFW_E_NO_ACCEPTABLE_TYPES is expected. The RGB24 type below is complete, so it is tried by
    // itself and refused with VFW_E_TYPE_NOT_ACCEPTED.
    CMediaType audio(&MEDIATYPE_Audio);
    CMediaType rgb24 = IndexedFrameType(200000, MEDIASUBTYPE_RGB24);
    CMediaType rgb32 = IndexedFrameType(200000);
    // Attempted in order, so the output pin's case runs while its input is free.
    struct Case {
        const char* what;
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {"output before its input, no type", graph.ConnectDirect(transform->OutputPin(), sink->InputPin()),
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"output before its input, full type", graph.ConnectDirect(transform->OutputPin(), sink->InputPin(), &rgb32),
         E_UNEXPECTED},
        {"no common type", graph.ConnectDirect(SourceOut(), transform->InputPin(), &audio), VFW_E_NO_ACCEPTABLE_TYPES},
        {"a type the source does not make", graph.ConnectDirect(SourceOut(), transform->InputPin(), &rgb24),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"input to input", sink->InputPin()->ReceiveConnection(transform->InputPin(), &rgb32), VFW_E_INVALID_DIRECTION},
        {"a type the sink refuses", sink->InputPin()->ReceiveConnection(SourceOut(), &rgb24), VFW_E_TYPE_NOT_ACCEPTED},
    };
    // The attempts already ran while the array was initialised; this loop compares their stored
    // results.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    for (IPin* pin : {SourceOut(), transform->InputPin(), transform->OutputPin(), sink->InputPin()}) {
        EXPECT_FALSE(IsConnected(pin));
        AM_MEDIA_TYPE type{};
        EXPECT_EQ(pin->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    }
}

// The transform has nothing to offer until its input has a type to derive from, so its output pin
// is asked the same two questions before and after the source is connected.
TEST_F(Chain, OutputTypesFollowTheInputConnection) {
    // Keeps the enumeration order. Each type from Next belongs to the caller and is deleted once
    // its subtype is copied. EXPECT_EQ does not end the lambda, so the loop also checks that there
    // is an enumerator.
    auto listTypes = [&](IPin* pin) {
        std::vector<GUID> subtypes;
        Ref<IEnumMediaTypes> types;
        EXPECT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        while (types && types->Next(1, &type, nullptr) == S_OK) {
            subtypes.push_back(type->subtype);
            DeleteMediaType(type);
        }
        return subtypes;
    };
    CMediaType rgb32 = IndexedFrameType(200000);
    EXPECT_TRUE(listTypes(transform->OutputPin()).empty());
    // S_FALSE is a success code, so the refusal is compared exactly; SUCCEEDED would take it for
    // acceptance.
    EXPECT_EQ(transform->OutputPin()->QueryAccept(&rgb32), S_FALSE);

    ASSERT_EQ(graph.ConnectDirect(SourceOut(), transform->InputPin()), S_OK);
    // The order counts: GetMediaType gives kUnknownSubtype at position 0 and the input's own type
    // at position 1, and position 2 ends the list.
    EXPECT_EQ(listTypes(transform->OutputPin()), (std::vector<GUID>{kUnknownSubtype, MEDIASUBTYPE_RGB32}));
    EXPECT_EQ(transform->OutputPin()->QueryAccept(&rgb32), S_OK);
    EXPECT_EQ(listTypes(SourceOut()), std::vector<GUID>{MEDIASUBTYPE_RGB32});
}

TEST_F(Chain, RuntimeGrabberTakesOnlyItsTypeAndFallsBackToOurAllocator) {
    // A grabber set to RGB24: neither a direct nor an intelligent connection
    // may succeed, and the graph must leave our pin free again.
    Ref<IBaseFilter> picky = MakeSampleGrabber(MEDIASUBTYPE_RGB24, nullptr);
    ASSERT_EQ(graph.Add(picky.Get(), L"picky grabber"), S_OK);
    Ref<IPin> pickyIn = PinOf(picky.Get(), PINDIR_INPUT);
    EXPECT_TRUE(FAILED(graph.builder->Connect(SourceOut(), pickyIn.Get())));
    EXPECT_FALSE(IsConnected(SourceOut()));
    EXPECT_FALSE(IsConnected(pickyIn.Get()));

    // An RGB32 grabber has no allocator: the transform's output pin makes one.
    ASSERT_EQ(graph.ConnectDirect(SourceOut(), transform->InputPin()), S_OK);
    Ref<IBaseFilter> grabber = MakeSampleGrabber(MEDIASUBTYPE_RGB32, nullptr);
    ASSERT_EQ(graph.Add(grabber.Get(), L"grabber"), S_OK);
    Ref<IPin> grabberIn = PinOf(grabber.Get(), PINDIR_INPUT);
    Ref<IMemInputPin> memIn = Query<IMemInputPin>(grabberIn.Get(), IID_IMemInputPin);
    Ref<IMemAllocator> none;
    // Before connecting, the grabber's input has no allocator to give; after connecting, the same
    // call returns the one it was notified of.
    EXPECT_EQ(memIn->GetAllocator(none.Out()), VFW_E_NO_ALLOCATOR);
    ASSERT_EQ(graph.builder->Connect(transform->OutputPin(), grabberIn.Get()), S_OK);
    EXPECT_EQ(SubtypeOf(grabberIn.Get()), MEDIASUBTYPE_RGB32);

    Ref<IMemAllocator> notified;
    ASSERT_EQ(memIn->GetAllocator(notified.Out()), S_OK);
    TransformRecord record = transform->Record();
    // DecideBufferSize recorded this pointer, so equal addresses show that the allocator the
    // transform sized is the one the grabber was told about.
    EXPECT_EQ(record.decidedAllocator, notified.Get());
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(notified->GetProperties(&props), S_OK);
    // Lower bounds, because an allocator may grant more than was asked. They match the floors in
    // SetBuffers: three buffers, a whole indexed frame in each, and an alignment of 1.
    EXPECT_GE(props.cBuffers, 3);
    EXPECT_GE(props.cbBuffer, kIndexedFrameBytes);
    EXPECT_GE(props.cbAlign, 1);
}

}  // namespace
}  // namespace dshowtest
