/*
 * Turns stored frames into an MPEG-1 video stream, one picture per EncodePicture call, in coding
 * order. Configure checks the parameters, fills the sequence record and motion ranges and
 * allocates the working pictures, which the components reach through the encoder pointer they are
 * built with. EncodePicture treats picturesCoded as the coding index: ChoosePicture derives type,
 * display number and buffers from it, and CodePicture then searches, predicts, transforms, codes
 * and reconstructs. Anchors carry over between calls, so each picture depends on the ones before
 * it. SetFrameLimit bounds the sequence when the input ends.
 */
#include "refencoder/mpeg12_ref_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/umc/media_data.h"
#include "platform/umc/mpeg2_encoder_params.h"
#include "refencoder/ref_encoder_tables.h"
#include "refencoder/ref_encoder_workers.h"

namespace {

// bit_rate is 18 bits of 400 bit/s: 262143 * 400.
constexpr uint32_t kMaxBitRate = 104857200;
// The settings' trial encoding takes a buffer of bitRate / 8 bytes and reads the
// first 4 of them.
constexpr uint32_t kMinBitRate = 32;
// horizontal_size and vertical_size are 12 bits.
constexpr int32_t kMaxDimension = 4095;
// One slice per macroblock row, and slice_start_code numbers rows 1..175.
constexpr int32_t kMaxHeight = 175 * 16;

// The built-in motion search rows {horizontal f_code, vertical f_code,
// horizontal range, vertical range}: row 0 for P pictures, then a forward and
// a backward row for each B distance.
constexpr int kMotionRows = 41;
// A B picture at distance d from its past anchor uses row 2d - 1 forward and row 2d backward, so
// 41 rows reach distance 20. Distance 1 gets ranges 3 forward and 7 backward; larger distances get
// 7 forward and 3 backward.
void MotionRow(int row, int32_t out[4]) {
    if (row == 0) {
        out[0] = 2, out[1] = 2, out[2] = 11, out[3] = 11;
        return;
    }
    const int32_t range = (row % 2 == 1 && row != 1) || row == 2 ? 7 : 3;
    out[0] = 1, out[1] = 1, out[2] = range, out[3] = range;
}

constexpr size_t kPlaneAlignment = 64;

// Rounds up to a multiple of 64: 100 gives 128, and 128 stays 128.
size_t AlignUp(size_t v) { return (v + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment; }

}  // namespace

CMPEG12RefEncoder::CMPEG12RefEncoder()
    : hdr(this), rateControl(this), motion(this), predictor(this), transform(this), quantizer(this), statistics(this) {
    refenc::InitKernelsPlain(kernels);
}

CMPEG12RefEncoder::~CMPEG12RefEncoder() {
    Shutdown();
    // Shutdown leaves the frame store allocated, so it is released separately here.
    frameStore.Free();
}

CodecStatus CMPEG12RefEncoder::Configure(const UMC::MPEG2EncoderParams* params) {
    if (!params)
        return CODEC_ERR_NULL_POINTER;
    // The previous sequence ends here even if the new parameters are then refused. Only a null
    // record, rejected above, leaves it running.
    Shutdown();
    messageText[0] = '\0';
    picturesCoded = 0;
    frameLimit = kUnboundedFrames;
    lastPicture = PictureReport();
    const CodecStatus status = ConfigureChecked(*params);
    // A refusal can come after some buffers were allocated. Shutdown releases them and leaves the
    // encoder unconfigured, so EncodePicture reports CODEC_ERR_FAILED.
    if (status != CODEC_OK)
        Shutdown();
    return status;
}

CodecStatus CMPEG12RefEncoder::ConfigureChecked(const UMC::MPEG2EncoderParams& params) {
    seq = Sequence();
    seq.N = params.gopLength;
    seq.M = params.refDistance;
    seq.horizontalSize = params.width;
    seq.verticalSize = params.height;
    seq.aspectRatioCode = 1;
    seq.frameRateCode = 5;
    // The tolerance of 0.01 is narrow enough to keep 29.97 and 30 apart. A rate that matches no
    // entry keeps code 5, and seq.frameRate is later read from the table, so the requested value
    // itself is not used for coding.
    for (int code = 1; code <= 8; ++code) {
        if (std::fabs(params.frameRate - refenc::kPictureRates[code]) <= 0.01) {
            seq.frameRateCode = code;
            break;
        }
    }
    seq.bitRateValue = params.bitRate;
    seq.bitRate = static_cast<double>(params.bitRate);
    seq.vbvBufferSize = params.vbvBufferSize;
    seq.constrainedParameters = params.constrainedParameters;
    seq.chromaFormat = params.chromaFormat;
    seq.timeCodeBase = 0;

    // M is tested before the modulo, which would otherwise divide by zero. N must be a multiple of
    // M so that each group starts on an anchor.
    if (seq.N < 1 || seq.M < 1 || seq.N % seq.M != 0)
        return CODEC_ERR_INVALID_PARAMS;
    // Past distance 20 the built-in rows run out: such B pictures would get no
    // search at all and f_code 0, which the stream cannot carry.
    if (seq.M > kMaxRefDistance)
        return CODEC_ERR_INVALID_PARAMS;
    if (seq.horizontalSize < 1 || seq.horizontalSize > kMaxDimension || seq.verticalSize < 1 ||
        seq.verticalSize > kMaxHeight)
        return CODEC_ERR_INVALID_PARAMS;
    if (params.bitRate < kMinBitRate || params.bitRate > kMaxBitRate)
        return CODEC_ERR_INVALID_PARAMS;
    if (!motionRanges.Allocate(static_cast<size_t>(seq.M)))
        return REFENC_E_OUTOFMEMORY;

    // Entry 0 takes row 0 for P pictures; entry e takes a forward and a backward row for B
    // pictures e frames after their past anchor. M = 3 consumes rows 0 to 4.
    int row = 0;
    for (int32_t e = 0; e < seq.M; ++e) {
        MotionRangeEntry& entry = motionRanges[static_cast<size_t>(e)];
        int32_t values[4];
        if (row < kMotionRows) {
            MotionRow(row++, values);
            entry.forwardFCodeH = values[0], entry.forwardFCodeV = values[1];
            entry.forwardRangeH = values[2], entry.forwardRangeV = values[3];
        }
        if (e > 0 && row < kMotionRows) {
            MotionRow(row++, values);
            entry.backwardFCodeH = values[0], entry.backwardFCodeV = values[1];
            entry.backwardRangeH = values[2], entry.backwardRangeV = values[3];
        }
    }
    seq.frameRate = refenc::kPictureRates[seq.frameRateCode];

    // Reads the motion entries and seq.frameRate, so both must be filled in before this call.
    const CodecStatus conformance = CheckConformance();
    if (conformance != CODEC_OK)
        return conformance;
    // Holds each range to what its f_code can express: f_code 1 allows 7 and f_code 2 allows 15,
    // so the built-in ranges of 7 and 11 pass unchanged. The limit matters if the rows are edited.
    for (int32_t e = 0; e < seq.M; ++e) {
        MotionRangeEntry& entry = motionRanges[static_cast<size_t>(e)];
        auto clampRange = [](int32_t range, int32_t fCode) { return std::min(range, (4 << fCode) - 1); };
        entry.forwardRangeH = clampRange(entry.forwardRangeH, entry.forwardFCodeH);
        entry.forwardRangeV = clampRange(entry.forwardRangeV, entry.forwardFCodeV);
        entry.backwardRangeH = clampRange(entry.backwardRangeH, entry.backwardFCodeH);
        entry.backwardRangeV = clampRange(entry.backwardRangeV, entry.backwardFCodeV);
    }

    std::copy(std::begin(refenc::kDefaultIntraMatrix), std::end(refenc::kDefaultIntraMatrix), seq.intraMatrix);
    std::copy(std::begin(refenc::kDefaultNonIntraMatrix), std::end(refenc::kDefaultNonIntraMatrix), seq.nonIntraMatrix);
    hdr.Reset();

    // Pictures are coded in whole macroblocks, so the working size rounds up to 16: a height of
    // 360 gives 23 rows and 368 lines, while verticalSize stays 360.
    seq.mbWidth = (seq.horizontalSize + 15) / 16;
    seq.mbHeight = (seq.verticalSize + 15) / 16;
    seq.mbCount = seq.mbWidth * seq.mbHeight;
    seq.width = 16 * seq.mbWidth;
    seq.height = 16 * seq.mbHeight;
    seq.chromaWidth = seq.width / 2;
    seq.chromaHeight = seq.height / 2;
    if (!AllocatePictures())
        return REFENC_E_OUTOFMEMORY;

    rateControl.RateInit(0.0);

    // When an anchor is coded, the M - 1 frames displayed before it are still waiting to become B
    // pictures, so the store has to span more than one frame.
    const CodecStatus store = frameStore.Allocate(seq.M + 1, seq.width, seq.height, seq.chromaWidth, seq.chromaHeight);
    if (store != CODEC_OK)
        return store;

#if defined(VANTOR_REFENC_PLAIN_KERNELS)
    const unsigned allowed = 0;
#else
    const unsigned allowed = cpuFlags;
#endif
    refenc::InitKernels(kernels, allowed);
    optimisedLoops = (allowed & refenc::kCpuFastLoops) != 0;
    // Must follow the assignment of optimisedLoops, which StartThreads tests. A count set through
    // SetThreadCount takes precedence over the parameter record.
    StartThreads(requestedThreads > 0 ? requestedThreads : std::max(params.threadCount, 1));

    // Set only after every allocation and check has succeeded, since the coding calls rely on this
    // flag alone.
    initialised = true;
    ranges = SearchRanges();
    return CODEC_OK;
}

CodecStatus CMPEG12RefEncoder::CheckConformance() const {
    // The limits are inclusive: 352 x 288 at 25 frames per second is 22 * 18 = 396 macroblocks and
    // 9900 per second, which just passes.
    if (seq.constrainedParameters) {
        const int32_t mbs = ((seq.verticalSize + 15) / 16) * ((seq.horizontalSize + 15) / 16);
        if (seq.horizontalSize > 768 || seq.verticalSize > 576 || mbs > 396 || mbs * seq.frameRate > 9900.0 ||
            seq.frameRate > 30.0)
            return CODEC_ERR_INVALID_PARAMS;
        for (int32_t e = 0; e < seq.M; ++e) {
            const MotionRangeEntry& entry = motionRanges[static_cast<size_t>(e)];
            if (entry.forwardFCodeH > 4 || entry.forwardFCodeV > 4)
                return CODEC_ERR_INVALID_PARAMS;
            // Entry 0 serves P pictures and has no backward row, so its backward codes are not
            // checked.
            if (e > 0 && (entry.backwardFCodeH > 4 || entry.backwardFCodeV > 4))
                return CODEC_ERR_INVALID_PARAMS;
        }
    }
    if (seq.chromaFormat != 5)
        return CODEC_ERR_INVALID_PARAMS;
    return CODEC_OK;
}

bool CMPEG12RefEncoder::AllocatePictures() {
    const size_t luma = AlignUp(static_cast<size_t>(seq.width) * static_cast<size_t>(seq.height));
    const size_t chroma = AlignUp(static_cast<size_t>(seq.chromaWidth) * static_cast<size_t>(seq.chromaHeight));
    const size_t picture = luma + 2 * chroma;
    // One block for the seven pictures, each plane on its own cache line.
    if (!pictureMemory.Allocate(7 * picture + kPlaneAlignment))
        return false;
    // The extra 64 bytes in the allocation pay for this shift: an address 16 past a boundary moves
    // on by 48, and an aligned one does not move. pictureMemory keeps the original pointer for
    // freeing.
    uint8_t* base = pictureMemory.get();
    base += (kPlaneAlignment - reinterpret_cast<uintptr_t>(base) % kPlaneAlignment) % kPlaneAlignment;
    PlaneSet* sets[7] = {&reconstructed[0], &reconstructed[1], &reconstructed[2], &sources[0],
                         &sources[1],       &sources[2],       &prediction};
    for (PlaneSet* set : sets) {
        set->plane[0] = base;
        set->plane[1] = base + luma;
        set->plane[2] = base + luma + chroma;
        base += picture;
    }
    const size_t mbCount = static_cast<size_t>(seq.mbCount);
    if (!macroblocks.Allocate(mbCount) || !blocks.Allocate(mbCount * 6 * 64))
        return false;
    // The sums start out invalid because no anchor picture has been fetched yet.
    for (int i = 0; i < 2; ++i) {
        blockSumsValid[i] = false;
        if (!blockSums[i].Allocate(static_cast<size_t>(seq.width) * static_cast<size_t>(seq.height)))
            return false;
    }
    return true;
}

void CMPEG12RefEncoder::FreePictures() {
    pictureMemory.Free();
    // These plane sets only point into pictureMemory, so they are cleared along with it rather
    // than left dangling.
    for (int i = 0; i < 3; ++i) {
        reconstructed[i] = PlaneSet();
        sources[i] = PlaneSet();
    }
    prediction = PlaneSet();
    currentSource = PlaneSet();
    currentReconstruction = PlaneSet();
    macroblocks.Free();
    blocks.Free();
    for (int i = 0; i < 2; ++i) {
        blockSums[i].Free();
        blockSumsValid[i] = false;
    }
}

CodecStatus CMPEG12RefEncoder::Shutdown() {
    // Workers stop before the buffers they may work on are freed. The frame store and the frame
    // limit are left as they are.
    StopThreads();
    motionRanges.Free();
    FreePictures();
    initialised = false;
    picturesCoded = 0;
    return CODEC_OK;
}

void CMPEG12RefEncoder::StartThreads(int32_t threads) {
    StopThreads();
    // With no pool, ForRows runs all rows on the calling thread.
    if (!optimisedLoops || threads <= 1)
        return;
    // The pool gets one fewer than the thread count, which is capped at 64: 8 threads create a
    // pool of 7.
    workers = refenc::WorkerPool::Create(std::min(threads, 64) - 1);
}

void CMPEG12RefEncoder::StopThreads() {
    refenc::WorkerPool::Destroy(workers);
    // Cleared so that a second stop, as when Shutdown runs again from the destructor, does not
    // destroy the same pool twice.
    workers = nullptr;
}

CodecStatus CMPEG12RefEncoder::SetFrameLimit(int32_t frames) {
    // The limit cannot drop below frames already stored or pictures already coded, as
    // ChoosePicture places the last anchor at frameLimit - 1.
    if (frames < 1 || frames < frameStore.StoredCount() || frames < picturesCoded)
        return CODEC_ERR_INVALID_PARAMS;
    frameLimit = frames;
    return CODEC_OK;
}

int32_t CMPEG12RefEncoder::PicturesRemaining() const { return std::max(frameLimit - picturesCoded, 0); }

size_t CMPEG12RefEncoder::MaxPictureBytes(int32_t width, int32_t height) {
    // For 352 x 288 there are 22 x 18 macroblocks and 9 bytes per slice, so the bound is 64 + 18 *
    // 9 + 396 * 1376 = 545122 bytes.
    if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxHeight)
        return 0;
    const size_t mbWidth = static_cast<size_t>(width + 15) / 16, mbHeight = static_cast<size_t>(height + 15) / 16;
    // A macroblock: address increment 11 bits, type 6, quantiser 5, four motion
    // components of at most 11 + 1 + 6 bits, pattern 9, and six blocks whose 64
    // coefficients are all escapes (28 bits), with the DC size code and bits
    // and the end of block: 10981 bits.
    constexpr size_t kMacroblockBytes = 1376;
    // A slice: start code, quantiser, alignment and the address escapes of
    // its skipped runs (one per 33 macroblocks).
    const size_t sliceBytes = 8 + mbWidth / 16;
    // Sequence header 12, group header 8, picture header 9, sequence end 4,
    // each with its alignment.
    constexpr size_t kHeaderBytes = 64;
    return kHeaderBytes + mbHeight * sliceBytes + mbWidth * mbHeight * kMacroblockBytes;
}

void CMPEG12RefEncoder::ChoosePicture(int32_t& displayNumber) {
    const int64_t i = picturesCoded, N = seq.N, M = seq.M;
    const int64_t f0 = std::max<int64_t>(N * ((i + M - 1) / N) - M + 1, 0);
    groupFirst = static_cast<int32_t>(f0);
    if (i > 0 && (i - 1) % M != 0) {
        pictureType = REF_B_PICTURE;
        displayNumber = static_cast<int32_t>(i - 1);
        currentSource = sources[kBPicture];
        currentReconstruction = reconstructed[kBPicture];
        // The index is the distance from the past anchor. With M = 3, i = 5 shows frame 4, one
        // after anchor 3, and takes entry 1; i = 6 takes entry 2.
        const MotionRangeEntry& entry = motionRanges[static_cast<size_t>((i - 2) % M + 1)];
        forwardFCodeH = entry.forwardFCodeH, forwardFCodeV = entry.forwardFCodeV;
        backwardFCodeH = entry.backwardFCodeH, backwardFCodeV = entry.backwardFCodeV;
        ranges.forwardH = entry.forwardRangeH, ranges.forwardV = entry.forwardRangeV;
        ranges.backwardH = entry.backwardRangeH, ranges.backwardV = entry.backwardRangeV;
        return;
    }
    // The last anchor becomes the past reference, and the oldest buffers are reused for the
    // picture about to be coded. B pictures skip this, so both anchors around them stay in place.
    std::swap(sources[kNewAnchor], sources[kOldAnchor]);
    std::swap(reconstructed[kNewAnchor], reconstructed[kOldAnchor]);
    blockSums[kNewAnchor].swap(blockSums[kOldAnchor]);
    std::swap(blockSumsValid[kNewAnchor], blockSumsValid[kOldAnchor]);
    // The sums now in this slot belong to the anchor being overwritten.
    blockSumsValid[kNewAnchor] = false;
    currentSource = sources[kNewAnchor];
    currentReconstruction = reconstructed[kNewAnchor];
    // An anchor is coded ahead of the M - 1 frames shown before it. Near the end it is pulled back
    // to the last frame: with M = 3 and a limit of 5, i = 4 shows frame 4 instead of 6.
    displayNumber = i == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(i + M - 1, frameLimit - 1));
    // Clears the ranges a preceding B picture left, and 15 is stored for each direction this
    // picture does not use.
    ranges = SearchRanges();
    backwardFCodeH = backwardFCodeV = 15;
    if (i == f0) {
        pictureType = REF_I_PICTURE;
        forwardFCodeH = forwardFCodeV = 15;
        int64_t n = i == 0 ? N - M + 1 : N;
        n = std::min<int64_t>(n, frameLimit - f0);
        const int64_t np = i == 0 ? (n + 2 * M - 2) / M - 1 : (n + M - 1) / M - 1;
        groupLength = static_cast<int32_t>(n);
        groupP = static_cast<int32_t>(np);
        groupB = static_cast<int32_t>(n - np - 1);
        rateControl.RateStartGroup(groupP, groupB);
        // Writes into the output at once, so hdr must already point there and the sequence header
        // must come first.
        hdr.WriteGroupHeader(groupFirst, i == 0);
        return;
    }
    pictureType = REF_P_PICTURE;
    const MotionRangeEntry& entry = motionRanges[0];
    forwardFCodeH = entry.forwardFCodeH, forwardFCodeV = entry.forwardFCodeV;
    ranges.forwardH = entry.forwardRangeH, ranges.forwardV = entry.forwardRangeV;
}

CodecStatus CMPEG12RefEncoder::EncodePicture(UMC::MediaData* output) {
    if (!output)
        return CODEC_ERR_NULL_POINTER;
    uint8_t* data = output->GetDataPointer();
    if (!data)
        return CODEC_ERR_INVALID_PARAMS;
    if (!initialised)
        return CODEC_ERR_FAILED;
    if (picturesCoded >= frameLimit)
        return CODEC_ERR_NEED_MORE_DATA;

    // The frame this picture needs must be there before any state moves.
    {
        // Repeats the display number rule of ChoosePicture and must change together with it.
        // ChoosePicture swaps anchors and starts groups, so a missing frame has to be found first;
        // the caller can then store it and call again.
        const int64_t i = picturesCoded, M = seq.M;
        const bool isB = i > 0 && (i - 1) % M != 0;
        const int64_t f = isB ? i - 1 : (i == 0 ? 0 : std::min<int64_t>(i + M - 1, frameLimit - 1));
        if (!frameStore.HasFrame(static_cast<int32_t>(f)))
            return CODEC_ERR_FAILED;
    }

    // Room runs from the data pointer to the end of the buffer. A pointer at or past the end gives
    // 0 instead of wrapping around.
    const size_t offset = static_cast<size_t>(data - output->GetBufferPointer());
    const size_t capacity = output->GetBufferSize() > offset ? output->GetBufferSize() - offset : 0;
    hdr.Point(data, capacity);
    if (picturesCoded == 0)
        hdr.WriteSequenceHeader();
    int32_t displayNumber = 0;
    ChoosePicture(displayNumber);
    // Counts display order within the group: in the group starting at frame 4, I6 gets 2 and B4
    // gets 0.
    temporalReference = displayNumber - groupFirst;
    frameStore.FetchFrame(displayNumber, &currentSource);

    CodePicture();

    hdr.AlignToByte();
    lastPicture.type = pictureType;
    lastPicture.displayNumber = displayNumber;
    lastPicture.temporalReference = temporalReference;
    lastPicture.vbvDelay = vbvDelay;
    lastPicture.groupFirst = groupFirst;
    lastPicture.source = currentSource;
    lastPicture.reconstruction = currentReconstruction;
    // Advances even if the output overflowed, because the anchors have already moved and this
    // picture cannot be coded a second time.
    ++picturesCoded;
    output->SetTime(-1.0, -1.0);
    // A plain cast, so the picture type constants must keep the same numbers as UMC::FrameType.
    output->SetFrameType(static_cast<UMC::FrameType>(pictureType));
    if (hdr.Overflowed()) {
        output->SetDataSize(0);
        return REFENC_ERR_OUTPUT_TOO_SMALL;
    }
    output->SetDataSize(static_cast<size_t>(hdr.ByteCount()));
    return CODEC_OK;
}

void CMPEG12RefEncoder::CodePicture() {
    const PlaneSet& past = reconstructed[kOldAnchor];
    const PlaneSet& future = reconstructed[kNewAnchor];
    MacroblockInfo* mbs = macroblocks.get();
    motion.EstimateMotion(sources[kOldAnchor], sources[kNewAnchor], past, future, currentSource, ranges, mbs);
    predictor.PredictPicture(past, future, prediction, mbs);
    transform.TransformPicture(prediction, currentSource, mbs, blocks.get());
    hdr.CodePictureData(currentSource.plane[0]);
    // Runs last on the planes because an anchor's reconstruction is what later P and B pictures
    // predict from, and it must not be overwritten while prediction may still read it.
    transform.ReconstructPicture(prediction, currentReconstruction, mbs, blocks.get());
    statistics.ReportPictureQuality(currentSource, currentReconstruction);
    statistics.ReportPictureStatistics();
}

CodecStatus CMPEG12RefEncoder::EncodeSequenceEnd(UMC::MediaData* output) {
    if (!output)
        return CODEC_ERR_NULL_POINTER;
    uint8_t* data = output->GetDataPointer();
    if (!data)
        return CODEC_ERR_INVALID_PARAMS;
    if (!initialised)
        return CODEC_ERR_FAILED;
    const size_t offset = static_cast<size_t>(data - output->GetBufferPointer());
    const size_t used = output->GetDataSize();
    const size_t capacity = output->GetBufferSize() > offset ? output->GetBufferSize() - offset : 0;
    // Testing used > capacity first keeps the unsigned subtraction from wrapping. With 100 bytes
    // of room and 97 used, only 3 remain and the call is refused with the output unchanged.
    if (used > capacity || capacity - used < 4)
        return REFENC_ERR_OUTPUT_TOO_SMALL;
    hdr.Point(data + used, capacity - used);
    hdr.WriteSequenceEnd();
    // ByteCount covers only what was written since Point, so the earlier data size is added back.
    output->SetDataSize(used + static_cast<size_t>(hdr.ByteCount()));
    return CODEC_OK;
}
