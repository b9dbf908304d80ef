#include "platform/umc/mpeg2_video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "mpeg/start_codes.h"
#include "platform/umc/library_log.h"
#include "platform/umc/mpeg2_encoder_setup.h"
#include "platform/umc/mpeg2_stream_patch.h"

namespace UMC {

namespace {

using namespace vantor::mpeg;

// libavcodec's mpegvideo packet rule: 10000 bytes, and each macroblock may
// take MAX_MB_BYTES (3000) plus 100 of slack before it is refused.
constexpr size_t kPacketFixedBytes = 10000;
constexpr size_t kPacketMacroblockBytes = 3000 + 100;

// Pictures waiting for an output buffer: a group's worth come out together
// when its anchor frame arrives; beyond that, pictures that did not fit. Past
// kMaxWaiting a call whose picture does not fit does not take its frame.
constexpr int kMaxBFrames = kMotionTableEntries - 1;
constexpr int kMaxWaiting = 16;
constexpr int kQueueSlots = kMaxWaiting + 2 * (kMaxBFrames + 1);
// Frames held here and in libavcodec, and pictures waiting: fewer than this.
constexpr int kTimeSlots = 64;

constexpr uint8_t kUserDataPrefix[4] = {0x00, 0x00, 0x01, kUserDataStartCode};
constexpr uint32_t kVariableVbvDelay = 0xFFFF;
constexpr double kVbvClock = 90000.0;

Status FromAvError(int error) { return error == AVERROR(ENOMEM) ? UMC_ERR_ALLOC : UMC_ERR_FAILED; }

FrameType FromPictureType(int type) {
    switch (type) {
        case AV_PICTURE_TYPE_I:
            return I_PICTURE;
        case AV_PICTURE_TYPE_P:
            return P_PICTURE;
        case AV_PICTURE_TYPE_B:
            return B_PICTURE;
        default:
            return NONE_PICTURE;
    }
}

AVPictureType ForcedPictureType(FrameType planned) {
    switch (planned) {
        case I_PICTURE:
            return AV_PICTURE_TYPE_I;
        case P_PICTURE:
            return AV_PICTURE_TYPE_P;
        default:
            return AV_PICTURE_TYPE_NONE;
    }
}

void CopyPlane(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch, int width, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + y * toPitch, from + y * fromPitch, static_cast<size_t>(width));
}

}  // namespace

struct MPEG2VideoEncoder::Engine {
    struct Times {
        double start = -1.0;
        double end = -1.0;
    };
    struct Coded {
        std::vector<uint8_t> bytes;
        FrameType type = NONE_PICTURE;
        Times times;
    };

    Mpeg2EncoderSetup setup;
    MPEG2EncoderParams record;
    Tuning tuning;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    // Frames of a group up to its anchor: the B frames wait here until the
    // anchor after them arrives, so that at the end of the stream the last of
    // them can become the P picture it has to be, with a P picture's quantiser.
    AVFrame* frames[kMaxBFrames + 1] = {};
    int heldFrames = 0;

    int64_t nextPts = 0;
    Times times[kTimeSlots];
    Coded queue[kQueueSlots];
    int head = 0;
    int waiting = 0;
    bool flushed = false;   // the end of the stream was asked for
    bool finished = false;  // libavcodec has handed out every picture

    std::vector<uint8_t> userBlock;  // user_data start code and bytes
    // The decoder's buffer as the header states it, in bits: fullness before
    // the next picture is removed.
    double vbvFullness = 0.0;
    double vbvSize = 0.0;
    double bitsPerPicture = 0.0;
    bool statesVbvDelay = false;
    size_t maxPictureBytes = 0;

    ~Engine() { Close(); }

    void Close() {
        for (AVFrame*& f : frames)
            av_frame_free(&f);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    Status Open();
    Status Configure(const AVCodec* codec);
    void ConfigureRates();
    Status SetPrivateOptions();
    void StartStream();
    Status Take(const VideoData& input);
    Status SendHeldFrames(int count);
    Status PullHeld();
    Status ReceiveAvailable();
    Status Queue(const AVPacket& coded);
    void Assemble(const AVPacket& coded, Coded* slot);
    void AccountVbv(Coded* slot);
    void LoadPlanes(const VideoData& input, AVFrame* to);
    void LoadChroma422(const PlaneInfo& from, uint8_t* to, ptrdiff_t toPitch);
    void Plan(AVFrame* to, FrameType type) const;
    bool DueFits(const MediaData& output) const;
    Status Deliver(MediaData* output);
    size_t ComputeMaxPictureBytes() const;
    int64_t UserDataRate() const;
    bool LibavcodecCanStuff() const;
};

// libavcodec 5.1 refuses to stuff beyond the packet it codes into: with one
// slice thread that starts at 64 bytes a macroblock plus 10 000 and grows
// only as the macroblocks need (with more threads it is larger). A picture
// and its stuffing never exceed the picture's share of the rate; twice that
// keeps clear of the limit.
bool MPEG2VideoEncoder::Engine::LibavcodecCanStuff() const {
    const double macroblocks = std::ceil(setup.width / 16.0) * std::ceil(setup.height / 16.0);
    const double packetBytes = macroblocks * 64.0 + 10000.0 - 64.0;
    const double shareBytes = static_cast<double>(setup.bitRate) / setup.FrameRate() / 8.0;
    return 2.0 * shareBytes + 50.0 <= packetBytes;
}

int64_t MPEG2VideoEncoder::Engine::UserDataRate() const {
    if (userBlock.empty())
        return 0;
    return static_cast<int64_t>(
        std::ceil(8.0 * static_cast<double>(userBlock.size()) * setup.FrameRate() / setup.gopLength));
}

// libavcodec's rate control and VBV model see only its own bytes: the user
// data the engine adds to each sequence header is taken off the rate and the
// buffer it is given, so that the stream with the user data keeps to the rate
// and buffer the header states. With a minimum rate libavcodec's rate
// control spends on the picture what the buffer would otherwise lose to
// stuffing; but it stuffs into a packet sized for the picture, which fails
// when a picture's share of the rate is large beside that packet (small
// pictures at high rates): there the minimum stays 0 and the engine stuffs
// (AccountVbv), as it does for whatever libavcodec leaves.
void MPEG2VideoEncoder::Engine::ConfigureRates() {
    AVCodecContext* c = context;
    const int64_t userBits = static_cast<int64_t>(userBlock.size()) * 8;
    c->qmax = setup.nonLinearQuant ? 28 : 31;
    if (setup.rateControlMode != RateControlMode::ConstantBitRate) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->qmin = 1;
    }
    c->bit_rate = setup.bitRate;
    if (setup.rateControlMode == RateControlMode::FixedQuantisers)
        return;
    c->bit_rate = setup.bitRate - UserDataRate();
    c->rc_max_rate = c->bit_rate;
    c->rc_min_rate = LibavcodecCanStuff() ? c->bit_rate : 0;
    c->rc_buffer_size = static_cast<int>(setup.vbvBits - userBits);
    c->rc_initial_buffer_occupancy = c->rc_buffer_size / 4 * 3;
}

Status MPEG2VideoEncoder::Engine::SetPrivateOptions() {
    void* options = context->priv_data;
    int failed = 0;
    // The group structure is the one the engine forces on the frames.
    failed |= av_opt_set_int(options, "sc_threshold", 1000000000, 0);
    failed |= av_opt_set_int(options, "b_strategy", 0, 0);
    failed |= av_opt_set_int(options, "motion_est", tuning.motionEstimation, 0);
    failed |= av_opt_set_int(options, "mepre", tuning.preMotionEstimation, 0);
    if (tuning.zeroVector)
        failed |= av_opt_set(options, "mpv_flags", "+mv0", 0);
    if (!setup.mpeg1) {
        failed |= av_opt_set_int(options, "intra_vlc", setup.intraVlcFormat, 0);
        failed |= av_opt_set_int(options, "non_linear_quant", setup.nonLinearQuant, 0);
        failed |= av_opt_set_int(options, "alternate_scan", setup.alternateScan, 0);
        failed |= av_opt_set_int(options, "a53cc", 0, 0);
        // Always, so that the stream states the record's video format.
        failed |= av_opt_set_int(options, "seq_disp_ext", 1, 0);
        failed |= av_opt_set_int(options, "video_format", setup.videoFormat, 0);
    }
    return failed ? UMC_ERR_FAILED : UMC_OK;
}

Status MPEG2VideoEncoder::Engine::Configure(const AVCodec* codec) {
    AVCodecContext* c = context;
    c->width = setup.width;
    c->height = setup.height;
    c->pix_fmt = setup.chroma422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{setup.frameRateDen, setup.frameRateNum};
    c->framerate = AVRational{setup.frameRateNum, setup.frameRateDen};
    c->sample_aspect_ratio = AVRational{setup.sarNum, setup.sarDen};
    if (!setup.mpeg1) {
        c->profile = setup.profile;
        c->level = setup.level;
        c->color_primaries = static_cast<AVColorPrimaries>(setup.colourPrimaries);
        c->color_trc = static_cast<AVColorTransferCharacteristic>(setup.transferCharacteristics);
        c->colorspace = static_cast<AVColorSpace>(setup.matrixCoefficients);
    }
    // libavcodec's own group length must never cut in before the engine's.
    c->gop_size = setup.gopLength == 1 ? 1 : setup.gopLength + setup.bFrames + 1;
    c->max_b_frames = setup.bFrames;
    if (setup.interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (setup.lowDelay)
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (tuning.bitExact) {
        // The same bytes on every build: the automatic choices differ by processor.
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->idct_algo = FF_IDCT_SIMPLE;
        c->dct_algo = FF_DCT_FASTINT;
    }
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = setup.threads;

    c->me_range = tuning.searchRange;
    // The constrained parameters flag needs vectors within f_code 4.
    if (setup.constrainedParameters && (c->me_range == 0 || c->me_range > 63))
        c->me_range = 63;
    c->mb_decision = tuning.macroblockDecision;
    c->trellis = tuning.trellis;
    c->me_cmp = tuning.compare;
    c->me_sub_cmp = tuning.subCompare;
    c->mb_cmp = tuning.macroblockCompare;
    c->me_subpel_quality = tuning.subpelQuality;
    c->dia_size = tuning.diamondSize;
    c->last_predictor_count = tuning.lastPredictors;
    c->bidir_refine = tuning.bidirRefine;

    ConfigureRates();
    for (int i = 0; i < 2; ++i) {
        const bool intra = i == 0;
        if (!(intra ? setup.customIntraMatrix : setup.customNonIntraMatrix))
            continue;
        auto* matrix = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
        if (!matrix)
            return UMC_ERR_ALLOC;
        std::memcpy(matrix, intra ? setup.intraMatrix : setup.nonIntraMatrix, 64 * sizeof(uint16_t));
        (intra ? c->intra_matrix : c->inter_matrix) = matrix;
    }
    if (Status status = SetPrivateOptions(); status != UMC_OK)
        return status;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0)
        return opened == AVERROR(ENOMEM) ? UMC_ERR_ALLOC : UMC_ERR_INVALID_PARAMS;
    // libavcodec falls back on one thread when it cannot start the others.
    setup.threads = (c->active_thread_type & FF_THREAD_SLICE) ? c->thread_count : 1;
    return UMC_OK;
}

Status MPEG2VideoEncoder::Engine::Open() {
    Close();
    const AVCodec* codec = avcodec_find_encoder(setup.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return UMC_ERR_FAILED;
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    if (!context || !packet)
        return UMC_ERR_ALLOC;
    if (Status status = Configure(codec); status != UMC_OK)
        return status;
    for (int i = 0; i <= setup.bFrames; ++i) {
        frames[i] = av_frame_alloc();
        if (!frames[i])
            return UMC_ERR_ALLOC;
        frames[i]->format = context->pix_fmt;
        frames[i]->width = setup.width;
        frames[i]->height = setup.height;
        const int allocated = av_frame_get_buffer(frames[i], 0);
        if (allocated < 0)
            return FromAvError(allocated);
    }
    StartStream();
    return UMC_OK;
}

void MPEG2VideoEncoder::Engine::StartStream() {
    nextPts = 0;
    heldFrames = 0;
    head = waiting = 0;
    flushed = finished = false;
    for (Times& t : times)
        t = Times();
    vbvSize = static_cast<double>(setup.vbvBits);
    bitsPerPicture = static_cast<double>(setup.bitRate) / setup.FrameRate();
    // Twice the user data over libavcodec's start keeps the stated buffer from
    // ever holding less than libavcodec's own, whose pictures lack it.
    vbvFullness =
        static_cast<double>(context->rc_initial_buffer_occupancy) + 16.0 * static_cast<double>(userBlock.size());
    // vbv_delay counts in 90 kHz ticks in 16 bits; 0xFFFF says "not stated".
    statesVbvDelay = setup.rateControlMode == RateControlMode::ConstantBitRate &&
                     kVbvClock * (vbvSize - 1) <= static_cast<double>(setup.bitRate) * (kVariableVbvDelay - 1);
    maxPictureBytes = ComputeMaxPictureBytes();
}

size_t MPEG2VideoEncoder::Engine::ComputeMaxPictureBytes() const {
    const size_t mbWidth = (static_cast<size_t>(setup.width) + 15) / 16;
    // Interlaced MPEG-2 pictures have an even number of macroblock rows.
    const size_t mbHeight = (static_cast<size_t>(setup.height) + 31) / 32 * 2;
    size_t bytes = kPacketFixedBytes + mbWidth * mbHeight * kPacketMacroblockBytes + userBlock.size();
    if (setup.rateControlMode == RateControlMode::ConstantBitRate)
        bytes += static_cast<size_t>(std::ceil(bitsPerPicture / 8)) + 1;
    return bytes;
}

void MPEG2VideoEncoder::Engine::LoadChroma422(const PlaneInfo& from, uint8_t* to, ptrdiff_t toPitch) {
    const int width = (setup.width + 1) / 2;
    const int sourceRows = (setup.height + 1) / 2;
    for (int y = 0; y < setup.height; ++y) {
        // Each 4:2:0 chroma row serves two rows; interlaced, two rows of its own field.
        int row = setup.interlaced ? ((y >> 2) << 1) | (y & 1) : y >> 1;
        row = std::min(row, sourceRows - 1);
        std::memcpy(to + y * toPitch, from.data + row * from.pitch, static_cast<size_t>(width));
    }
}

void MPEG2VideoEncoder::Engine::LoadPlanes(const VideoData& input, AVFrame* to) {
    const PlaneInfo& luma = input.GetPlane(0);
    CopyPlane(luma.data, luma.pitch, to->data[0], to->linesize[0], setup.width, setup.height);
    for (int i = 1; i <= 2; ++i) {
        const PlaneInfo& chroma = input.GetPlane(i);
        if (setup.chroma422)
            LoadChroma422(chroma, to->data[i], to->linesize[i]);
        else
            CopyPlane(chroma.data, chroma.pitch, to->data[i], to->linesize[i], (setup.width + 1) / 2,
                      (setup.height + 1) / 2);
    }
}

void MPEG2VideoEncoder::Engine::Plan(AVFrame* to, FrameType type) const {
    to->pict_type = ForcedPictureType(type);
    if (setup.rateControlMode != RateControlMode::ConstantBitRate)
        to->quality = setup.quantiser[type - I_PICTURE] * FF_QP2LAMBDA;
}

Status MPEG2VideoEncoder::Engine::Take(const VideoData& input) {
    AVFrame* to = frames[heldFrames];
    // libavcodec copies each frame into pictures of its own, so this is a
    // no-op unless it kept a reference.
    const int writable = av_frame_make_writable(to);
    if (writable < 0)
        return FromAvError(writable);
    LoadPlanes(input, to);
    double start = -1.0, end = -1.0;
    input.GetTime(start, end);
    times[nextPts % kTimeSlots] = Times{start, end};

    const FrameType planned = setup.PlannedType(nextPts);
    to->pts = nextPts++;
    Plan(to, planned);
    to->interlaced_frame = setup.interlaced;
    switch (input.GetPictureStructure()) {
        case PS_TOP_FIELD_FIRST:
        case PS_TOP_FIELD:
            to->top_field_first = 1;
            break;
        case PS_BOTTOM_FIELD_FIRST:
        case PS_BOTTOM_FIELD:
            to->top_field_first = 0;
            break;
        default:
            to->top_field_first = setup.topFieldFirst;
            break;
    }
    if (planned == B_PICTURE && heldFrames < setup.bFrames) {
        ++heldFrames;
        return UMC_OK;
    }
    return SendHeldFrames(heldFrames + 1);
}

Status MPEG2VideoEncoder::Engine::SendHeldFrames(int count) {
    heldFrames = 0;
    for (int i = 0; i < count; ++i) {
        const int sent = avcodec_send_frame(context, frames[i]);
        if (sent < 0)
            return FromAvError(sent);
        // libavcodec takes no frame while a picture of its own waits.
        if (Status status = ReceiveAvailable(); status != UMC_OK)
            return status;
    }
    return UMC_OK;
}

Status MPEG2VideoEncoder::Engine::ReceiveAvailable() {
    for (;;) {
        const int received = avcodec_receive_packet(context, packet);
        if (received == AVERROR(EAGAIN))
            return UMC_OK;
        if (received == AVERROR_EOF) {
            finished = true;
            return UMC_OK;
        }
        if (received < 0)
            return FromAvError(received);
        const Status status = Queue(*packet);
        av_packet_unref(packet);
        if (status != UMC_OK)
            return status;
    }
}

// One picture more from a stream that has ended.
Status MPEG2VideoEncoder::Engine::PullHeld() {
    if (finished)
        return UMC_OK;
    if (!flushed) {
        if (heldFrames > 0) {
            // No anchor follows these B frames: the last of them is one.
            Plan(frames[heldFrames - 1], P_PICTURE);
            if (Status status = SendHeldFrames(heldFrames); status != UMC_OK)
                return status;
        }
        const int sent = avcodec_send_frame(context, nullptr);
        if (sent < 0 && sent != AVERROR_EOF)
            return FromAvError(sent);
        flushed = true;
        if (waiting > 0)
            return UMC_OK;
    }
    const int received = avcodec_receive_packet(context, packet);
    if (received == AVERROR_EOF || received == AVERROR(EAGAIN)) {
        finished = true;
        return UMC_OK;
    }
    if (received < 0)
        return FromAvError(received);
    const Status status = Queue(*packet);
    av_packet_unref(packet);
    return status;
}

Status MPEG2VideoEncoder::Engine::Queue(const AVPacket& coded) {
    if (waiting == kQueueSlots)
        return UMC_ERR_FAILED;  // more pictures than frames: libavcodec misbehaves
    Coded& slot = queue[(head + waiting) % kQueueSlots];
    Assemble(coded, &slot);
    size_t qualitySize = 0;
    const uint8_t* quality = av_packet_get_side_data(&coded, AV_PKT_DATA_QUALITY_STATS, &qualitySize);
    slot.type = quality && qualitySize > 4 ? FromPictureType(quality[4]) : NONE_PICTURE;
    slot.times = coded.pts >= 0 ? times[coded.pts % kTimeSlots] : Times();
    ++waiting;
    return UMC_OK;
}

// The packet as the stream needs it: user data after the sequence header and
// its extensions, the header's rate and buffer fields as stated, vbv_delay
// and stuffing from the engine's own VBV model.
void MPEG2VideoEncoder::Engine::Assemble(const AVPacket& coded, Coded* slot) {
    const uint8_t* data = coded.data;
    const size_t size = static_cast<size_t>(coded.size);
    std::vector<uint8_t>& out = slot->bytes;
    out.clear();
    if (HasStartCodeAt(data, size, 0, kSequenceHeaderCode)) {
        size_t group = FindStartCodeOf(data, size, kGroupStartCode, 4);
        if (group == kNoStartCode)
            group = size;
        out.insert(out.end(), data, data + group);
        out.insert(out.end(), userBlock.begin(), userBlock.end());
        out.insert(out.end(), data + group, data + size);
        SequenceFields fields;
        if (ReadSequenceFields(out.data(), out.size(), 0, !setup.mpeg1, &fields)) {
            fields.bitRateValue = static_cast<uint32_t>(setup.bitRateValue);
            fields.vbvBufferSize = static_cast<uint32_t>(setup.vbvUnits);
            fields.constrainedParameters = fields.constrainedParameters && setup.constrainedParameters;
            WriteSequenceFields(out.data(), out.size(), 0, !setup.mpeg1, fields);
        }
    } else {
        out.assign(data, data + size);
    }
    if (setup.rateControlMode != RateControlMode::FixedQuantisers)
        AccountVbv(slot);
}

void MPEG2VideoEncoder::Engine::AccountVbv(Coded* slot) {
    std::vector<uint8_t>& out = slot->bytes;
    const double bits = 8.0 * static_cast<double>(out.size());
    const size_t picture = FindStartCodeOf(out.data(), out.size(), kPictureStartCode);
    if (statesVbvDelay && picture != kNoStartCode) {
        // Ticks from the arrival of the picture start code to the decoding.
        const double before = 8.0 * static_cast<double>(picture + 4);
        const double rate = static_cast<double>(setup.bitRate);
        const double delay = std::max(std::floor(kVbvClock * (vbvFullness - before) / rate),
                                      std::ceil(kVbvClock * (bits - before) / rate));
        WriteVbvDelay(out.data(), out.size(), picture,
                      static_cast<uint32_t>(std::clamp(delay, 0.0, double{kVariableVbvDelay - 1})));
    }
    vbvFullness = std::max(vbvFullness - bits, 0.0) + bitsPerPicture;
    if (vbvFullness <= vbvSize)
        return;
    if (setup.rateControlMode == RateControlMode::ConstantBitRate) {
        // Zero bytes before the next start code take up what the buffer cannot hold.
        const size_t stuffing = static_cast<size_t>(std::ceil((vbvFullness - vbvSize) / 8));
        out.insert(out.end(), stuffing, 0);
        vbvFullness -= 8.0 * static_cast<double>(stuffing);
    } else {
        vbvFullness = vbvSize;  // a variable-rate buffer stops filling when full
    }
}

bool MPEG2VideoEncoder::Engine::DueFits(const MediaData& output) const {
    const size_t room =
        output.GetBufferSize() - static_cast<size_t>(output.GetDataPointer() - output.GetBufferPointer());
    return waiting > 0 && queue[head].bytes.size() <= room;
}

Status MPEG2VideoEncoder::Engine::Deliver(MediaData* output) {
    if (!DueFits(*output))
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    Coded& due = queue[head];
    std::memcpy(output->GetDataPointer(), due.bytes.data(), due.bytes.size());
    output->SetDataSize(due.bytes.size());
    output->SetFrameType(due.type);
    output->SetTime(due.times.start, due.times.end);
    head = (head + 1) % kQueueSlots;
    --waiting;
    return UMC_OK;
}

MPEG2VideoEncoder::MPEG2VideoEncoder() = default;

MPEG2VideoEncoder::~MPEG2VideoEncoder() = default;

bool MPEG2VideoEncoder::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "MPEG2VideoEncoder") == 0) || VideoEncoder::IsKindOf(className);
}

Status MPEG2VideoEncoder::InitEngine(BaseCodecParams* params) {
    SilenceLibraryLog();
    CloseEngine();
    if (!params)
        return UMC_ERR_NULL_PTR;
    auto* record = dynamic_cast<MPEG2EncoderParams*>(params);
    if (!record)
        return UMC_ERR_INVALID_PARAMS;
    std::unique_ptr<Engine> engine(new (std::nothrow) Engine);
    if (!engine)
        return UMC_ERR_ALLOC;
    if (Status status = MakeMpeg2EncoderSetup(*record, &engine->setup); status != UMC_OK)
        return status;
    const Mpeg2EncoderSetup& setup = engine->setup;
    if (!setup.userData.empty()) {
        engine->userBlock.assign(kUserDataPrefix, kUserDataPrefix + sizeof kUserDataPrefix);
        engine->userBlock.insert(engine->userBlock.end(), setup.userData.begin(), setup.userData.end());
    }
    engine->tuning = tuning_;
    if (Status status = engine->Open(); status != UMC_OK)
        return status;

    MPEG2EncoderParams& info = engine->record;
    info = *record;
    info.memoryAllocator = nullptr;
    info.motionTable = nullptr;
    info.userData = nullptr;
    info.userDataLength = 0;
    info.frameRate = setup.FrameRate();
    info.threadCount = setup.threads;
    info.bitRate = setup.bitRate;
    info.vbvBufferSize = setup.vbvUnits;
    if (!setup.mpeg1) {
        info.profile = setup.profile;
        info.level = setup.level;
        // The tools are stream-wide: what every picture type is coded with.
        for (int i = 0; i < 3; ++i) {
            info.qScaleType[i] = setup.nonLinearQuant;
            info.intraVlcFormat[i] = setup.intraVlcFormat;
            info.alternateScan[i] = setup.alternateScan;
        }
    }
    engine_ = std::move(engine);
    return UMC_OK;
}

Status MPEG2VideoEncoder::EncodeFrame(MediaData* input, MediaData* output) {
    if (!engine_)
        return UMC_ERR_FAILED;
    if (!output || !output->GetDataPointer())
        return UMC_ERR_NULL_PTR;
    Engine& e = *engine_;
    if (input) {
        auto* frame = dynamic_cast<VideoData*>(input);
        if (!frame || frame->GetColorFormat() != YUV420)
            return UMC_ERR_UNSUPPORTED;
        if (frame->GetWidth() != e.setup.width || frame->GetHeight() != e.setup.height)
            return UMC_ERR_INVALID_PARAMS;
        for (int i = 0; i < 3; ++i)
            if (!frame->GetPlane(i).data)
                return UMC_ERR_NULL_PTR;
        if (e.flushed)
            return UMC_ERR_FAILED;
        if (e.waiting >= kMaxWaiting && !e.DueFits(*output))
            return UMC_ERR_NOT_ENOUGH_BUFFER;
        if (Status status = e.Take(*frame); status != UMC_OK)
            return status;
    } else if (e.waiting == 0) {
        if (Status status = e.PullHeld(); status != UMC_OK)
            return status;
    }
    if (e.waiting == 0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    return e.Deliver(output);
}

Status MPEG2VideoEncoder::GetInfo(BaseCodecParams* info) {
    if (!info)
        return UMC_ERR_NULL_PTR;
    if (!engine_)
        return UMC_ERR_FAILED;
    if (auto* record = dynamic_cast<MPEG2EncoderParams*>(info))
        *record = engine_->record;
    return UMC_OK;
}

Status MPEG2VideoEncoder::CloseEngine() {
    engine_.reset();
    return UMC_OK;
}

Status MPEG2VideoEncoder::Reset() {
    if (!engine_)
        return UMC_OK;
    // libavcodec's MPEG encoders cannot be flushed: a new stream is a new context.
    const Status status = engine_->Open();
    if (status != UMC_OK)
        engine_.reset();
    return status;
}

Status MPEG2VideoEncoder::SetParams(BaseCodecParams* params) {
    return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

size_t MPEG2VideoEncoder::MaxPictureBytes() const { return engine_ ? engine_->maxPictureBytes : 0; }

}  // namespace UMC
