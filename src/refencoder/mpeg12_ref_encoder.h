// CMPEG12RefEncoder: the system's own MPEG-1 video encoder (ISO/IEC 11172-2):
// progressive frame pictures, 4:2:0, I, P and B pictures in groups of N with
// anchors M apart, full-search motion estimation, a double-precision forward
// DCT, rate control toward a constant bit rate.
//
// How an engine drives it:
//   Configure(params)                      once per sequence (again to restart)
//   FrameStore().StoreFrame(frame)         each input frame, in display order
//   EncodePicture(output)                  one coded picture, in coding order,
//                                          once the frame it needs is stored:
//                                          after the 1st frame, then after every
//                                          frame from the (M+1)-th on
//   SetFrameLimit(frames stored)           at the end of the input; then
//   EncodePicture while PicturesRemaining() > 0, and
//   EncodeSequenceEnd(output)              after the last picture
//   Shutdown()
// Outputs stay the caller's: the encoder writes into the buffer they describe
// and sets their data size, frame type and times.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec_status.h"
#include "refencoder/ref_encoder_components.h"
#include "refencoder/ref_encoder_frame_store.h"
#include "refencoder/ref_encoder_hdr.h"
#include "refencoder/ref_encoder_kernels.h"
#include "refencoder/ref_encoder_memory.h"
#include "refencoder/ref_encoder_rate_control.h"
#include "refencoder/ref_encoder_types.h"
#include "refencoder/ref_encoder_workers.h"

namespace UMC {
class MPEG2EncoderParams;
class MediaData;
}  // namespace UMC

class CMPEG12RefEncoder {
public:
    // The sequence set-up that Configure derives from the parameter record.
    struct Sequence {
        int32_t N = 0;  // pictures per group
        int32_t M = 0;  // anchor distance
        int32_t horizontalSize = 0, verticalSize = 0;
        int32_t aspectRatioCode = 1;
        int32_t frameRateCode = 0;
        double frameRate = 0.0;
        double bitRate = 0.0;
        uint32_t bitRateValue = 0;
        int32_t vbvBufferSize = 0;
        int32_t constrainedParameters = 0;
        int32_t chromaFormat = 0;
        uint16_t intraMatrix[64] = {};
        uint16_t nonIntraMatrix[64] = {};
        int32_t timeCodeBase = 0;
        int32_t mbWidth = 0, mbHeight = 0, mbCount = 0;
        int32_t width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    };

    // What the last EncodePicture coded (for tests and tools).
    struct PictureReport {
        int32_t type = 0;  // 1 I, 2 P, 3 B
        int32_t displayNumber = -1;
        int32_t temporalReference = 0;
        int32_t vbvDelay = 0;
        int32_t groupFirst = 0;  // f0 of its group
        PlaneSet source;
        PlaneSet reconstruction;
    };

    static constexpr int32_t kUnboundedFrames = INT32_MAX;
    // The built-in motion rows reach B pictures up to this distance.
    static constexpr int32_t kMaxRefDistance = 21;

    CMPEG12RefEncoder();
    CMPEG12RefEncoder(const CMPEG12RefEncoder&) = delete;
    CMPEG12RefEncoder& operator=(const CMPEG12RefEncoder&) = delete;
    ~CMPEG12RefEncoder();

    // Derives, checks and allocates; a new sequence starts. CODEC_OK,
    // CODEC_ERR_NULL_POINTER, CODEC_ERR_INVALID_PARAMS for a record the stream
    // cannot carry, REFENC_E_OUTOFMEMORY (nothing throws). The frame limit goes
    // back to unbounded.
    CodecStatus Configure(const UMC::MPEG2EncoderParams* params);
    // Codes the next picture in coding order into `output` (its data pointer
    // on, up to the end of its buffer). CODEC_OK; CODEC_ERR_NULL_POINTER;
    // CODEC_ERR_INVALID_PARAMS without a data pointer; CODEC_ERR_FAILED when
    // not configured or the frame it needs is not stored;
    // REFENC_ERR_OUTPUT_TOO_SMALL when the picture did not fit (data size 0:
    // the picture is lost, the sequence goes on); CODEC_ERR_NEED_MORE_DATA
    // (nothing written) once every frame up to the limit is coded.
    CodecStatus EncodePicture(UMC::MediaData* output);
    // Appends sequence_end_code after the data already in `output`.
    // REFENC_ERR_OUTPUT_TOO_SMALL (output unchanged) when 4 more bytes do not fit.
    CodecStatus EncodeSequenceEnd(UMC::MediaData* output);
    // Frees the picture buffers and tables; CODEC_OK.
    CodecStatus Shutdown();

    CMPEG12RefEncoderFrameStore& FrameStore() { return frameStore; }

    // The number of frames of the sequence (at the end of the input: the
    // number stored). The last anchor is then the last frame, and every frame
    // is coded exactly once. CODEC_ERR_INVALID_PARAMS for fewer than one frame
    // or fewer than are stored already.
    CodecStatus SetFrameLimit(int32_t frames);
    int32_t FrameLimit() const { return frameLimit; }
    int32_t PicturesCoded() const { return picturesCoded; }
    // Pictures still to code before the frame limit (large while unbounded).
    int32_t PicturesRemaining() const;
    int32_t RefDistance() const { return seq.M; }
    bool IsInitialised() const { return initialised; }

    // The most bytes one EncodePicture can write for a picture of this size,
    // sequence and group headers included, and a sequence end code after it.
    // 0 for sizes Configure refuses.
    static size_t MaxPictureBytes(int32_t width, int32_t height);

    // Kernel levels and loops (refenc::CpuFlags) allowed from the next
    // Configure on; 0 keeps the plain kernels and the plain picture loops
    // (the definition of every result). Default: all.
    void SetCpuFlags(unsigned flags) { cpuFlags = flags; }
    unsigned KernelLevel() const { return kernels.level; }
    // Worker threads for motion estimation and transforms from the next
    // Configure on; 0 takes the parameter record's threadCount (below 1: 1).
    void SetThreadCount(int32_t threads) { requestedThreads = threads; }
    void SetStatisticsSink(CMPEG12RefEncoderTextSink* sink) { statistics.statisticsSink = sink; }
    const char* MessageText() const { return messageText; }

    const Sequence& GetSequence() const { return seq; }
    const MotionRangeEntry* MotionRanges() const { return motionRanges.get(); }
    const PictureReport& LastPicture() const { return lastPicture; }
    const MacroblockInfo* Macroblocks() const { return macroblocks.get(); }
    const CMPEG12RefEncoderRateControl& RateControl() const { return rateControl; }
    CMPEG12RefEncoderRateControl& RateControl() { return rateControl; }

private:
    friend class CMPEG12RefEncoderBitStream;
    friend class CMPEG12RefEncoderHDR;
    friend class CMPEG12RefEncoderRateControl;
    friend class CMPEG12RefEncoderMotionEstimator;
    friend class CMPEG12RefEncoderPredictor;
    friend class CMPEG12RefEncoderTransform;
    friend class CMPEG12RefEncoderQuantizer;
    friend class CMPEG12RefEncoderStatistics;

    CodecStatus ConfigureChecked(const UMC::MPEG2EncoderParams& params);
    CodecStatus CheckConformance() const;
    bool AllocatePictures();
    void FreePictures();
    void StartThreads(int32_t threads);
    void StopThreads();
    // Runs body(firstRow, endRow) over all macroblock rows, split among the
    // workers when there are any.
    template <typename Body>
    void ForRows(Body&& body) {
        if (!workers || seq.mbHeight < 2)
            body(0, seq.mbHeight);
        else
            refenc::RunRows(workers, seq.mbHeight, body);
    }
    void ChoosePicture(int32_t& displayNumber);
    void CodePicture();
    // The optimised whole-sample search: the same winner as the spiral, with
    // positions skipped whose sum bound shows they cannot win.
    void PrepareSearch();
    // `hint`: the whole-sample vector to try first; it receives this block's.
    CMPEG12RefEncoderMotionEstimator::Match FastFullSearch(int anchor, const uint8_t* reconRef, const uint8_t* cur,
                                                           int32_t x0, int32_t y0, int32_t sx, int32_t sy,
                                                           int32_t hint[2]) const;
    CMPEG12RefEncoderMotionEstimator::Match FastHalfSampleRefine(const uint8_t* reconRef, const uint8_t* cur,
                                                                 int32_t xBest, int32_t yBest) const;

    // Sequence set-up and running state.
    Sequence seq;
    refenc::OwnedArray<MotionRangeEntry> motionRanges;
    int32_t frameLimit = kUnboundedFrames;
    int32_t picturesCoded = 0;
    int32_t groupFirst = 0;  // f0
    int32_t groupLength = 0, groupP = 0, groupB = 0;
    int32_t pictureType = 0;
    int32_t temporalReference = 0;
    int32_t vbvDelay = 0;
    int32_t forwardFCodeH = 15, forwardFCodeV = 15, backwardFCodeH = 15, backwardFCodeV = 15;
    SearchRanges ranges;
    int32_t dcPredictor[3] = {0, 0, 0};
    char messageText[256] = {};
    bool initialised = false;

    // Pictures: anchors new and old, the B picture, and the prediction.
    enum { kNewAnchor, kOldAnchor, kBPicture };
    refenc::OwnedArray<uint8_t> pictureMemory;
    PlaneSet reconstructed[3];
    PlaneSet sources[3];
    PlaneSet prediction;
    PlaneSet currentSource;
    PlaneSet currentReconstruction;
    refenc::OwnedArray<MacroblockInfo> macroblocks;
    refenc::OwnedArray<int16_t> blocks;  // mbCount x 6 x 64
    // 8 x 8 block sums at every position of the two anchor sources (the
    // optimised search bounds a 16 x 16 candidate by its four quadrants), and
    // whether they describe the picture held now.
    refenc::OwnedArray<uint16_t> blockSums[2];
    bool blockSumsValid[2] = {false, false};

    // Components.
    refenc::KernelTable kernels;
    bool optimisedLoops = false;
    CMPEG12RefEncoderHDR hdr;
    CMPEG12RefEncoderRateControl rateControl;
    CMPEG12RefEncoderMotionEstimator motion;
    CMPEG12RefEncoderPredictor predictor;
    CMPEG12RefEncoderTransform transform;
    CMPEG12RefEncoderQuantizer quantizer;
    CMPEG12RefEncoderStatistics statistics;
    CMPEG12RefEncoderFrameStore frameStore;

    unsigned cpuFlags = refenc::kCpuAll;
    int32_t requestedThreads = 0;
    refenc::WorkerPool* workers = nullptr;

    PictureReport lastPicture;
};
