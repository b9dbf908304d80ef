/*
 * Builds the inputs of the hostile cases and drives them through a filter graph. The draft
 * functions start from well-formed media types, whose sequence header is taken from a small stream
 * encoded with libavcodec; a draft can then be bent, and HostileType freezes it over guarded
 * memory. The fixture connects the input first, since the output connection uses the filter stored
 * by it, then pushes samples and gathers answers and events into a RunResult. The stream, its
 * header and the raw frame are each made on first use and kept for the process.
 */
#include "hostile_fixture.h"

#include <evcode.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "support/mpeg_stream.h"
#include "support/raw_frames.h"

namespace hostile {

namespace {

// Both header fields are arrays of one element that end their structs, so a block's size is this
// offset plus the header's bytes, not sizeof plus them. The offsets are 132 for MPEG2VIDEOINFO and
// 96 for MPEG1VIDEOINFO.
constexpr size_t kMpeg2HeaderAt = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr size_t kMpeg1HeaderAt = offsetof(MPEG1VIDEOINFO, bSequenceHeader);

graphtest::Clip SmallClip() {
    graphtest::Clip clip;
    clip.width = kWidth;
    clip.height = kHeight;
    return clip;
}

void FillVideoHeader(VIDEOINFOHEADER& header, LONG width, LONG height) {
    header.AvgTimePerFrame = kFrame;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
}

}  // namespace

// HeapValidate with a null block walks the whole heap, so damage is found without knowing which
// block was overrun.
bool HeapsAreWhole() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i)
        if (!HeapValidate(heaps[i], 0, nullptr))
            return false;
    return true;
}

const Bytes& Mpeg2Stream() {
    static const Bytes stream = [] {
        std::vector<graphtest::Planes> frames;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(SmallClip().Expected(graphtest::RawFormat::Yv12, i));
        graphtest::ReferenceSettings settings;
        settings.bitRate = 400000;
        settings.gopLength = 4;
        settings.vbvBits = 16 * 16384;
        return graphtest::EncodeWithLibavcodec(frames, settings);
    }();
    return stream;
}

const Bytes& SequenceHeader() {
    static const Bytes header = [] {
        const Bytes& s = Mpeg2Stream();
        // The header runs up to the first group start code, which keeps the extensions between the
        // two. The scan begins at 4, past the start code at the front. A group code at 30 gives
        // bytes 0 to 29; none at all gives an empty result.
        for (size_t p = 4; p + 4 <= s.size(); ++p)
            if (s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1 && s[p + 3] == graphtest::kGroupStartCode)
                return Bytes(s.begin(), s.begin() + static_cast<ptrdiff_t>(p));
        return Bytes();
    }();
    return header;
}

const Bytes& RawFrame() {
    static const Bytes frame = [] {
        Bytes bytes(static_cast<size_t>(graphtest::FrameBytes(graphtest::RawFormat::Yv12, kWidth, kHeight)));
        SmallClip().Write(graphtest::RawFormat::Yv12, 0, bytes.data());
        return bytes;
    }();
    return frame;
}

TypeDraft Mpeg2Input() {
    TypeDraft draft;
    draft.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    draft.formattype = FORMAT_MPEG2Video;
    // The block stops where the header bytes begin, four bytes short of sizeof(MPEG2VIDEOINFO), so
    // only the fields before that point may be written through `info`. The header is appended last
    // because growing the block can move it and leave `info` dangling.
    draft.block.assign(kMpeg2HeaderAt, 0);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(draft.block.data());
    info->hdr.AvgTimePerFrame = kFrame;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = kWidth;
    info->hdr.bmiHeader.biHeight = kHeight;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    SetSequenceHeader(draft, SequenceHeader(), static_cast<DWORD>(SequenceHeader().size()));
    return draft;
}

TypeDraft Mpeg1Input() {
    TypeDraft draft;
    draft.subtype = MEDIASUBTYPE_MPEG1Payload;
    draft.formattype = FORMAT_MPEGVideo;
    draft.block.assign(kMpeg1HeaderAt, 0);
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(draft.block.data());
    FillVideoHeader(info->hdr, kWidth, kHeight);
    SetSequenceHeader(draft, SequenceHeader(), static_cast<DWORD>(SequenceHeader().size()));
    return draft;
}

TypeDraft Yv12Input() {
    TypeDraft draft;
    draft.subtype = MEDIASUBTYPE_YV12;
    draft.formattype = FORMAT_VideoInfo;
    draft.block.assign(sizeof(VIDEOINFOHEADER), 0);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(draft.block.data());
    FillVideoHeader(*info, kWidth, kHeight);
    info->bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
    info->bmiHeader.biBitCount = 12;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(RawFrame().size());
    return draft;
}

// The reference points into draft.block: a later SetSequenceHeader can move the block, so take it
// afresh after that. The bitmap header lies at 72 for the two formats named here and at 48 for any
// other.
BITMAPINFOHEADER& BitmapOf(TypeDraft& draft) {
    // hdr.bmiHeader of the MPEG blocks sits where a VIDEOINFOHEADER keeps its own.
    size_t at = IsEqualGUID(draft.formattype, FORMAT_VideoInfo2) || IsEqualGUID(draft.formattype, FORMAT_MPEG2Video)
                    ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                    : offsetof(VIDEOINFOHEADER, bmiHeader);
    return *reinterpret_cast<BITMAPINFOHEADER*>(draft.block.data() + at);
}

// The format type must be set beforehand, as it picks the layout. Bytes from the header's offset
// on are cut first, so a second call replaces the header. The stated length is written unchecked:
// 10 header bytes stated as 1000 make an MPEG-2 block of 142 bytes whose length field says 1000.
void SetSequenceHeader(TypeDraft& draft, const Bytes& header, DWORD statedLength) {
    const bool mpeg2 = IsEqualGUID(draft.formattype, FORMAT_MPEG2Video);
    const size_t at = mpeg2 ? kMpeg2HeaderAt : kMpeg1HeaderAt;
    draft.block.resize(at);
    draft.block.insert(draft.block.end(), header.begin(), header.end());
    const size_t lengthAt =
        mpeg2 ? offsetof(MPEG2VIDEOINFO, cbSequenceHeader) : offsetof(MPEG1VIDEOINFO, cbSequenceHeader);
    std::memcpy(draft.block.data() + lengthAt, &statedLength, sizeof statedLength);
}

HostileType::HostileType(const TypeDraft& draft) : block_(draft.block.data(), draft.block.size()) {
    type_.majortype = draft.majortype;
    type_.subtype = draft.subtype;
    type_.formattype = draft.formattype;
    type_.bFixedSizeSamples = FALSE;
    type_.bTemporalCompression = TRUE;
    // Any negative size means the true one; zero and above go into cbFormat as they are, so the
    // type can claim more or fewer bytes than block_ holds.
    type_.cbFormat =
        draft.statedSize < 0 ? static_cast<ULONG>(draft.block.size()) : static_cast<ULONG>(draft.statedSize);
    type_.pbFormat = draft.noBlock ? nullptr : block_.Data();
}

std::vector<SampleScript> CutStream(const Bytes& stream, size_t cut) {
    std::vector<SampleScript> samples;
    // `cut` must be above zero or the loop would not advance. Ten bytes cut by 4 give samples of
    // 4, 4 and 2; an empty stream gives none.
    for (size_t at = 0; at < stream.size(); at += cut) {
        SampleScript s;
        s.bytes.assign(stream.begin() + static_cast<ptrdiff_t>(at),
                       stream.begin() + static_cast<ptrdiff_t>(std::min(stream.size(), at + cut)));
        s.timed = at == 0;
        s.stop = kFrame;
        samples.push_back(std::move(s));
    }
    return samples;
}

std::vector<SampleScript> RawFrames() {
    std::vector<SampleScript> samples;
    for (int i = 0; i < kFrames; ++i) {
        SampleScript s;
        s.bytes = RawFrame();
        s.timed = true;
        // kFrame is 64 bits wide, so the product is too. Each stop equals the next start: frame 1
        // runs from 400000 to 800000.
        s.start = i * kFrame;
        s.stop = (i + 1) * kFrame;
        samples.push_back(std::move(s));
    }
    return samples;
}

Bytes Garbage(size_t count, uint32_t seed) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) {
        // The product wraps at 32 bits by the rules of unsigned arithmetic, so a seed gives the
        // same bytes on each run. The top byte is used because the low bits of such a generator
        // repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        // Never 0: no 00 00 01 prefix can form.
        b = static_cast<uint8_t>((seed >> 24) | 1u);
    }
    return bytes;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

void HostileGraphTest::SetUp() {
    LeakCheckedTest::SetUp();
    ASSERT_TRUE(HeapsAreWhole()) << "a heap was damaged before the test";
    // The end of the test compares with this count, not with zero, so a sample leaked by an
    // earlier test is not charged to this one.
    samplesBefore_ = ScriptSample::Alive();
    graph = Graph::Make();
    SetCurrentCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void HostileGraphTest::ReleaseAll() {
    TaskMemoryGuard::Disarm();
    graphtest::WithoutStalling("releasing the graph", [&] {
        graph.Teardown();
        sink.Reset();
        filter.Reset();
        source.Reset();
    });
    // The type goes after the source, which points at it and its block without a copy.
    type.reset();
    EXPECT_EQ(ScriptSample::Alive(), samplesBefore_) << "samples of ours are still held";
    EXPECT_TRUE(HeapsAreWhole()) << "a heap block was written past";
}

HRESULT HostileGraphTest::ConnectInput(Ref<IBaseFilter> under, const TypeDraft& draft) {
    filter = std::move(under);
    type = std::make_unique<HostileType>(draft);
    // The filter's copies of the block are as long as the block: guard them too.
    TaskMemoryGuard::Arm(type->StatedSize());
    *source.Out() = PushSource::Create(type->Get());
    EXPECT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    EXPECT_EQ(graph.builder->AddFilter(filter.Get(), L"under test"), S_OK);
    Ref<IPin> in = graphtest::PinOf(filter.Get(), PINDIR_INPUT);
    return graph.builder->ConnectDirect(source->Pin(), in.Get(), nullptr);
}

HRESULT HostileGraphTest::ConnectOutput(const GUID& subtype, IMemAllocator* allocator) {
    graphtest::SinkConfig probe;
    probe.subtype = subtype;
    probe.refusal = VFW_E_TYPE_NOT_ACCEPTED;
    probe.allocator = allocator;
    *sink.Out() = RecordingSink::Create(probe);
    EXPECT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    Ref<IPin> out = graphtest::PinOf(filter.Get(), PINDIR_OUTPUT);
    return graph.builder->ConnectDirect(out.Get(), sink->InputPin(), nullptr);
}

RunResult HostileGraphTest::RunWith(const std::vector<SampleScript>& samples) {
    RunResult result;
    graphtest::WithoutStalling("a hostile run", [&] {
        // This leaves only the lambda: the caller then gets no pushes and E_FAIL for both
        // endOfStream and stop.
        if (FAILED(graph.control->Run()))
            return;
        OAFilterState state = State_Stopped;
        graph.SettledState(&state);
        // A failed answer does not end the loop, so pushes[i] belongs to samples[i].
        for (const SampleScript& s : samples)
            result.pushes.push_back(source->Push(s));
        result.endOfStream = source->EndStream();
        // Events up to EC_COMPLETE, the aborts among them.
        std::vector<graphtest::GraphEvent> seen;
        result.completed = graph.WaitForEvent(EC_COMPLETE, nullptr, &seen, graphtest::OnAbort::Continue);
        for (const graphtest::GraphEvent& e : seen) {
            if (e.code == EC_ERRORABORT)
                result.aborts.push_back(static_cast<HRESULT>(e.param1));
        }
        result.stop = graph.StopAndWait();
    });
    return result;
}

}  // namespace hostile
