/*
 * Checks which pictures come out of a decoder graph, and with what times. CodedPictures and
 * NextKeyPicture read picture order and key pictures from the stream itself. Build or BuildPrefix
 * loads the reference pictures and hands over to BuildFrom, which connects source, decoder and one
 * of two recording ends. Each recorded picture carries a reference index, which ExpectPictures and
 * ExpectPrefix compare with the wanted sequence.
 */
#include "counting.h"

#include <algorithm>
#include <cstdio>

#include "support/test_data.h"

namespace countingtest {

// Returns the pictures in coded order, each with its display index. Temporal references start
// again in each group, so the number of pictures in earlier groups is added. With 12 pictures
// before the group, header bytes 0x00 0x8A give temporal reference 2 and coding type 1: display
// 14, intra.
std::vector<CodedPicture> CodedPictures(const std::string& path) {
    const std::vector<unsigned char> bytes = test::ReadFile(path);
    std::vector<CodedPicture> pictures;
    int groupStart = 0;  // display index of the group's first picture
    int inGroup = 0;     // pictures of the group so far
    // The picture header is read up to i + 5; written as a sum, the test also holds for files
    // shorter than that, where a subtraction would wrap.
    for (size_t i = 0; i + 5 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
            continue;
        const uint8_t code = bytes[i + 3];
        if (code == 0xB8) {  // group_start_code
            groupStart += inGroup;
            inGroup = 0;
        } else if (code == 0x00) {  // picture_start_code
            const int temporalReference = (bytes[i + 4] << 2) | (bytes[i + 5] >> 6);
            const int codingType = (bytes[i + 5] >> 3) & 7;
            pictures.push_back({groupStart + temporalReference, codingType == 1});
            ++inGroup;
        }
    }
    return pictures;
}

// from counts in coded order but the result is a display index, so the two must not be mixed. A
// negative from is raised to 0, because the cast would turn it into a huge index; -1 means that no
// intra picture follows.
int NextKeyPicture(const std::vector<CodedPicture>& pictures, int from) {
    for (size_t k = static_cast<size_t>(std::max(from, 0)); k < pictures.size(); ++k) {
        if (pictures[k].intra)
            return pictures[k].display;
    }
    return -1;
}

// Both ends are included, so last below first expects no pictures. Times count from the first
// picture received, not from its index: with first = 12, picture 12 must start at 0 and stop at
// kFrame.
void ExpectPictures(const std::vector<Picture>& pictures, int first, int last) {
    std::vector<int> indices;
    for (const Picture& p : pictures)
        indices.push_back(p.index);
    std::vector<int> expected;
    for (int k = first; k <= last; ++k)
        expected.push_back(k);
    ASSERT_EQ(indices, expected) << "pictures by reference index";
    for (size_t k = 0; k < pictures.size(); ++k) {
        const Picture& p = pictures[k];
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(p.timeResult, S_OK);
        EXPECT_EQ(p.start, static_cast<REFERENCE_TIME>(k) * kFrame);
        EXPECT_EQ(p.stop, static_cast<REFERENCE_TIME>(k + 1) * kFrame);
        EXPECT_TRUE(p.sync);
        EXPECT_EQ(p.discontinuity, k == 0);
    }
}

// Any number of pictures up to frames passes, even none, as long as their indices run 0, 1, 2 and
// so on without a gap.
void ExpectPrefix(const std::vector<Picture>& pictures, int frames) {
    ASSERT_LE(static_cast<int>(pictures.size()), frames) << "more pictures than the stream has";
    for (size_t k = 0; k < pictures.size(); ++k)
        ASSERT_EQ(pictures[k].index, static_cast<int>(k)) << "picture " << k << " of a stream cut short";
}

void DecoderCountingTest::SetUp() {
    LeakCheckedTest::SetUp();
    graph = Graph::Make();
}

void DecoderCountingTest::ReleaseAll() {
    graph.Teardown();
    renderer.Reset();
    grabber.Reset();
    sink.Reset();
    decoder.Reset();
    source.Reset();
    // Comes after the source is released, since Windows normally refuses to delete a file that is
    // still open.
    if (!prefixPath_.empty())
        DeleteFileA(prefixPath_.c_str());
    prefixPath_.clear();
}

std::string DecoderCountingTest::Path(const std::string& name) const { return test::TestDataPath(name); }

void DecoderCountingTest::Build(const std::string& name, int width, int height, const std::string& cut,
                                bool runtimeRenderer, DWORD sinkDelayMs) {
    stream = StreamInfo(name, width, height);
    reference_ = LoadReference(stream, Format::Yv12);
    ASSERT_EQ(static_cast<int>(reference_.size()), stream.frames) << "no reference pictures for " << name;
    BuildFrom(Path(name), width, height, cut, runtimeRenderer, sinkDelayMs);
}

void DecoderCountingTest::BuildPrefix(const std::string& name, int width, int height, int pictures,
                                      const std::string& cut, bool cutOff) {
    stream = StreamInfo(name, width, height);
    reference_ = LoadReference(stream, Format::Yv12);
    ASSERT_EQ(static_cast<int>(reference_.size()), stream.frames) << "no reference pictures for " << name;
    std::vector<unsigned char> bytes = test::ReadFile(Path(name));
    size_t end = 0;
    int seen = 0;
    for (size_t i = 0; i + 4 <= bytes.size() && !end; ++i) {
        // seen rises only at picture start codes, since && stops at the first mismatch. With
        // pictures = 3 the first three are passed over and the offset of the fourth becomes the
        // end.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0 && seen++ == pictures)
            end = i;
    }
    ASSERT_GT(end, 0u) << name << " has no more than " << pictures << " pictures";
    bytes.resize(end);
    if (!cutOff)
        bytes.insert(bytes.end(), {0, 0, 1, 0xB7});  // sequence_end_code
    char directory[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, directory), 0u);
    prefixPath_ = std::string(directory) + "counting_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    FILE* file = std::fopen(prefixPath_.c_str(), "wb");
    ASSERT_NE(file, nullptr) << prefixPath_;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ASSERT_EQ(written, bytes.size());
    stream.frames = pictures;
    // Keeps the first references in display order, so the cut has to fall where the coded pictures
    // so far are also the first ones displayed.
    reference_.resize(static_cast<size_t>(pictures));
    BuildFrom(prefixPath_, width, height, cut, false, 0);
}

void DecoderCountingTest::BuildFrom(const std::string& path, int width, int height, const std::string& cutText,
                                    bool runtimeRenderer, DWORD sinkDelayMs) {
    // The recording set-up holds a plain pointer to this index, so it must outlive the sink or
    // recorder that uses it.
    index_ = std::make_unique<PictureIndex>(reference_);
    const PictureRecording recording{width, height, index_.get(), false, sinkDelayMs};
    vantor::tool::CutOption cut;
    std::string error;
    ASSERT_TRUE(vantor::tool::ParseCutOption(cutText, &cut, &error)) << error;
    *source.Out() = StreamSource::Create({path}, cut, &error);
    ASSERT_TRUE(source) << error;
    decoder = MakeDecoder();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
    // ConnectDirect puts no filter in between, so pins that cannot agree on a type fail here
    // instead of getting a converter.
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    Ref<IPin> decoderOut = PinOf(decoder.Get(), PINDIR_OUTPUT);
    if (!runtimeRenderer) {
        *sink.Out() = RecordingSink::Create(PictureSink(Format::Yv12, recording));
        ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), sink->InputPin(), nullptr), S_OK);
        return;
    }
    *recorder_.Out() = GrabberRecorder::Create(RecordPictures(recording));
    grabber = MakeSampleGrabber(MEDIASUBTYPE_YV12, recorder_.Get());
    renderer = MakeNullRenderer();
    ASSERT_TRUE(grabber && renderer);
    Ref<ISampleGrabber> control = Query<ISampleGrabber>(grabber.Get(), IID_ISampleGrabber);
    ASSERT_TRUE(control);
    ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(control->GetConnectedMediaType(&connected), S_OK);
    Layout layout;
    // The result is asserted only after FreeMediaType, since a failed ASSERT returns at once and
    // would leak the format block.
    const bool known = LayoutOf(connected, &layout);
    recorder_->SetType(connected);
    FreeMediaType(connected);
    ASSERT_TRUE(known);
}

// The sink takes precedence over the recorder, and with neither present the list is empty.
// PictureCount chooses in the same order, so both describe the same recording.
std::vector<Picture> DecoderCountingTest::Pictures() {
    return sink ? sink->Samples() : recorder_ ? recorder_->Samples() : std::vector<Picture>{};
}

int DecoderCountingTest::PictureCount() {
    return sink ? sink->SampleCount() : recorder_ ? recorder_->SampleCount() : 0;
}

void DecoderCountingTest::ClearPictures() {
    if (sink)
        sink->Clear();
    if (recorder_)
        recorder_->Clear();
}

void DrainEvents(Graph& graph) { graph.DrainEvents(); }

::testing::AssertionResult ReachesState(Graph& graph, OAFilterState state) { return graph.ReachesState(state); }

}  // namespace countingtest
