// Encoder graphs under test, built from the tests' frame source and recording
// sink around the encoder (and, for round trips, the decoder) of the filter
// library, and the checks that every coded stream the encoder delivers must
// pass. The encoder tests and the counting tests share them.
#pragma once

#include <string>
#include <vector>

#include "support/filter_library.h"
#include "support/frame_source.h"
#include "support/graph.h"
#include "support/leak_check.h"
#include "support/mpeg_stream.h"
#include "support/recording_sink.h"

namespace graphtest {

class EncoderGraphTest : public LeakCheckedTest {
protected:
    void SetUp() override;
    void ReleaseAll() override;

    // source -> encoder -> a sink of MPEG-2 video, connected directly.
    void Build(const SourceConfig& config);
    void Build(const SourceConfig& config, const SinkConfig& sinkConfig);
    // source -> encoder -> decoder -> a sink of YV12.
    void BuildRoundTrip(const SourceConfig& config);
    // The encoder's settings interface.
    template <typename T>
    Ref<T> EncoderInterface(REFIID riid) {
        return Query<T>(encoder.Get(), riid);
    }

    Graph graph;
    Ref<FrameSource> source;
    Ref<IBaseFilter> encoder;
    Ref<IBaseFilter> decoder;
    Ref<RecordingSink> sink;

private:
    void AddSourceAndEncoder(const SourceConfig& config);
};

Bytes Concatenate(const std::vector<Sample>& samples);

// The encoder's output samples of one stream of `frames` frames: one coded
// picture per sample (the sequence end code may come alone last), the first
// a discontinuity that begins with a sequence header, the times of display
// frame n from n*D to (n+1)*D in a valid coding order, I pictures (sync
// points, nothing else is) every `gopLength` frames, every frame once, and the
// stream ending with a sequence end code.
void ExpectCodedStream(const std::vector<Sample>& samples, int frames, REFERENCE_TIME frameDuration, int gopLength);

// Display frame n of each sample (from its start time), -1 for a sample
// without a picture.
std::vector<int> DisplayIndices(const std::vector<Sample>& samples, REFERENCE_TIME frameDuration);

// The decoded pictures are pictures first, first+1, ... of `clip` in
// `format`, each plane at least `minimumPsnr` dB.
void ExpectPicturesOf(const DecodedStream& decoded, const Clip& clip, RawFormat format, int first, double minimumPsnr);

}  // namespace graphtest
