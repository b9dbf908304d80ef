#include "platform/umc/mpeg2_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/umc/caption_tracker.h"
#include "platform/umc/library_log.h"
#include "platform/umc/plane_copy.h"
#include "platform/umc/processor_count.h"

namespace UMC {

namespace {

// libavcodec's MPEG decoder divides a picture into at most this many slice
// contexts; more threads would only be refused.
constexpr unsigned kMaxThreads = 32;
constexpr unsigned kMaxAutoThreads = 8;

int ChooseThreadCount(uint32_t requested) {
    if (requested != 0)
        return static_cast<int>(std::min<uint32_t>(requested, kMaxThreads));
    return static_cast<int>(std::min(UsableProcessorCount(), kMaxAutoThreads));
}

// Failures that the data causes (corrupt or unsupported units) mean "no picture
// this time"; the stream goes on. Only exhausted memory is the engine's failure.
Status FromAvError(int error) { return error == AVERROR(ENOMEM) ? UMC_ERR_ALLOC : UMC_ERR_NOT_ENOUGH_DATA; }

FrameType FromPictureType(AVPictureType type) {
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

constexpr int32_t kChroma422 = 2;

// The frame formats the engine writes a sequence's pictures into: the planar
// layouts of the sequence's own chroma format, so a picture is a plane copy.
bool IsSupportedFrame(const VideoData* frame, int32_t chromaFormat) {
    const ColorFormat format = frame->GetColorFormat();
    return chromaFormat == kChroma422 ? format == YUV422 : IsPlanar420(format);
}

AVPixelFormat PixelFormatOf(int32_t chromaFormat) {
    return chromaFormat == kChroma422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

// FFmpeg 5.1's frame fields: repeat_pict counts the extra fields (1) or, in a
// progressive sequence, frames (2, 4) that repeat_first_field asks for.
PictureDisplay DisplayOf(const AVFrame& picture, bool progressiveSequence) {
    PictureDisplay display;
    display.progressiveSequence = progressiveSequence;
    display.progressiveFrame = picture.interlaced_frame == 0;
    display.topFieldFirst = picture.top_field_first != 0;
    display.repeatFirstField = picture.repeat_pict > 0;
    return display;
}

// DecodeFrame's one frame, checked before the engine is touched.
class FixedTarget final : public PictureTarget {
public:
    explicit FixedTarget(VideoData* frame) : frame_(frame) {}
    VideoData* FrameFor(uint32_t) override { return frame_; }

private:
    VideoData* frame_;
};

}  // namespace

struct MPEG2VideoDecoder::Engine {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    // The padded copy of the current unit. Handed to libavcodec by reference,
    // so it is reused whenever libavcodec has let go of it.
    AVBufferRef* unitBuffer = nullptr;
    bool draining = false;
    bool progressiveSequence = true;  // of the sequence header the engine was opened with
    int32_t chromaFormat = 1;         // likewise
    CaptionTracker captions;

    ~Engine() {
        av_buffer_unref(&unitBuffer);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    Status Open(const uint8_t* header, size_t headerSize, int threads);
    Status Decode(MediaData* unit, PictureTarget* target);
    Status Drain(PictureTarget* target);
    Status LoadPacket(const uint8_t* bytes, size_t size);
    Status Receive(PictureTarget* target);
    Status Deliver(PictureTarget* target);
    // Captions are worth less than the picture: without memory for them the
    // unit decodes without.
    uint32_t TakeCaptions(const uint8_t* bytes, size_t size) {
        try {
            return captions.TakeUnit(bytes, size);
        } catch (const std::bad_alloc&) {
            captions.Reset();
            return CaptionTracker::kNoTag;
        }
    }
    void Flush() {
        avcodec_flush_buffers(context);
        captions.Reset();
        draining = false;
    }
};

Status MPEG2VideoDecoder::Engine::Open(const uint8_t* header, size_t headerSize, int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return UMC_ERR_FAILED;
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    picture = av_frame_alloc();
    if (!context || !packet || !picture)
        return UMC_ERR_ALLOC;
    if (headerSize > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return UMC_ERR_INVALID_PARAMS;
    context->extradata = static_cast<uint8_t*>(av_mallocz(headerSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata)
        return UMC_ERR_ALLOC;
    std::memcpy(context->extradata, header, headerSize);
    context->extradata_size = static_cast<int>(headerSize);
    // The automatic IDCT choice differs between processors (i686 picks an MMX
    // one); the simple IDCT gives the same pictures on every build.
    context->idct_algo = FF_IDCT_SIMPLE;
    // Frame threads would add a picture of delay per thread.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = threads;
    const int opened = avcodec_open2(context, codec, nullptr);
    if (opened < 0)
        return opened == AVERROR(ENOMEM) ? UMC_ERR_ALLOC : UMC_ERR_FAILED;
    return UMC_OK;
}

Status MPEG2VideoDecoder::Engine::LoadPacket(const uint8_t* bytes, size_t size) {
    const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!unitBuffer || static_cast<size_t>(unitBuffer->size) < needed || !av_buffer_is_writable(unitBuffer)) {
        size_t capacity = needed;
        if (unitBuffer)
            capacity = std::max(capacity, std::min<size_t>(2 * static_cast<size_t>(unitBuffer->size), INT_MAX));
        av_buffer_unref(&unitBuffer);
        unitBuffer = av_buffer_alloc(capacity);
        if (!unitBuffer)
            return UMC_ERR_ALLOC;
    }
    std::memcpy(unitBuffer->data, bytes, size);
    std::memset(unitBuffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet borrows our reference: avcodec_send_packet takes one of its own.
    packet->buf = unitBuffer;
    packet->data = unitBuffer->data;
    packet->size = static_cast<int>(size);
    return UMC_OK;
}

Status MPEG2VideoDecoder::Engine::Decode(MediaData* unit, PictureTarget* target) {
    if (draining)
        Flush();  // a seek: the pictures not yet drained belong to the old position
    const uint8_t* bytes = unit->GetDataPointer();
    const size_t size = unit->GetDataSize();
    // An empty packet would tell libavcodec the stream ended.
    if (!bytes || size == 0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    if (size > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return UMC_ERR_NOT_ENOUGH_DATA;
    if (Status status = LoadPacket(bytes, size); status != UMC_OK)
        return status;
    // FFmpeg 5.1 gives a picture the pts of the packet that coded it, also when
    // the reorder delay hands it out after later packets: the unit's mark and
    // its caption tag ride there.
    const uint32_t tag = TakeCaptions(bytes, size);
    packet->pts = (static_cast<int64_t>(tag) << 32) | unit->GetMark();
    int sent = avcodec_send_packet(context, packet);
    Status status = UMC_ERR_NOT_ENOUGH_DATA;
    if (sent == AVERROR(EAGAIN)) {
        // A picture of an earlier unit still waits (this decoder gives at most
        // one per unit, so this is a safeguard): hand it out, then queue the unit.
        status = Receive(target);
        sent = avcodec_send_packet(context, packet);
    } else if (sent == 0) {
        status = Receive(target);
    }
    packet->buf = nullptr;
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && status != UMC_OK)
        return FromAvError(sent);
    return status;
}

Status MPEG2VideoDecoder::Engine::Receive(PictureTarget* target) {
    const int received = avcodec_receive_frame(context, picture);
    if (received < 0)
        return FromAvError(received);
    const Status status = Deliver(target);
    av_frame_unref(picture);
    return status;
}

Status MPEG2VideoDecoder::Engine::Drain(PictureTarget* target) {
    if (!draining) {
        const int sent = avcodec_send_packet(context, nullptr);
        if (sent == AVERROR(ENOMEM))
            return UMC_ERR_ALLOC;
        draining = true;
    }
    for (;;) {
        const int received = avcodec_receive_frame(context, picture);
        if (received == AVERROR(ENOMEM))
            return UMC_ERR_ALLOC;
        if (received < 0)
            break;  // end of the held pictures (or a failure: nothing more to hand out)
        const Status status = Deliver(target);
        av_frame_unref(picture);
        if (status != UMC_ERR_NOT_ENOUGH_DATA)
            return status;
    }
    // Decoding resumes with the next unit, as after a seek.
    Flush();
    return UMC_ERR_NOT_ENOUGH_DATA;
}

// Copies the received picture into the target's frame, clipped to both, with
// how it is shown. A picture of another chroma format than the sequence's (a
// later sequence header changed it) is dropped before a frame is asked for.
Status MPEG2VideoDecoder::Engine::Deliver(PictureTarget* target) {
    const bool stamped = picture->pts >= 0;
    captions.PictureOut(stamped ? static_cast<uint32_t>(picture->pts >> 32) : CaptionTracker::kNoTag);
    if (picture->format != PixelFormatOf(chromaFormat)) {
        captions.ClearCurrent();
        return UMC_ERR_NOT_ENOUGH_DATA;
    }
    const uint32_t mark = stamped ? static_cast<uint32_t>(picture->pts & UINT32_MAX) : 0;
    VideoData* frame = target->FrameFor(mark);
    if (!frame)
        return UMC_OK;
    YuvPlanes planes;
    if (!IsSupportedFrame(frame, chromaFormat))
        return UMC_ERR_UNSUPPORTED;
    if (!frame->GetPlane(0).data || !YuvPlanesOf(*frame, &planes))
        return UMC_ERR_NULL_PTR;
    YuvPlanes source;
    source.y = picture->data[0];
    source.yPitch = picture->linesize[0];
    source.u = picture->data[1];
    source.uPitch = picture->linesize[1];
    source.v = picture->data[2];
    source.vPitch = picture->linesize[2];
    CopyYuvPlanes(source, planes, std::min(frame->GetWidth(), picture->width),
                  std::min(frame->GetHeight(), picture->height), chromaFormat == kChroma422 ? 1 : 2);
    frame->SetDataSize(frame->GetFrameSize());
    frame->SetFrameType(FromPictureType(picture->pict_type));
    frame->SetDisplay(DisplayOf(*picture, progressiveSequence));
    frame->SetMark(mark);
    return UMC_OK;
}

MPEG2VideoDecoder::MPEG2VideoDecoder() = default;

MPEG2VideoDecoder::~MPEG2VideoDecoder() = default;

bool MPEG2VideoDecoder::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "MPEG2VideoDecoder") == 0) || VideoDecoder::IsKindOf(className);
}

Status MPEG2VideoDecoder::InitEngine(BaseCodecParams* params) {
    SilenceLibraryLog();
    CloseEngine();
    if (!params)
        return UMC_ERR_NULL_PTR;
    auto* videoParams = dynamic_cast<VideoDecoderParams*>(params);
    if (!videoParams || !videoParams->initialData)
        return UMC_ERR_INVALID_PARAMS;
    const uint8_t* header = videoParams->initialData->GetDataPointer();
    const size_t headerSize = videoParams->initialData->GetDataSize();
    if (!header || headerSize == 0)
        return UMC_ERR_INVALID_PARAMS;
    SequenceHeaderInfo sequence;
    if (Status parsed = ParseSequenceHeader(header, headerSize, &sequence); parsed != UMC_OK)
        return parsed == UMC_ERR_UNSUPPORTED ? UMC_ERR_UNSUPPORTED : UMC_ERR_INVALID_PARAMS;

    const int threads = ChooseThreadCount(videoParams->threadCount);
    std::unique_ptr<Engine> engine(new (std::nothrow) Engine);
    if (!engine)
        return UMC_ERR_ALLOC;
    if (Status status = engine->Open(header, headerSize, threads); status != UMC_OK)
        return status;
    engine->progressiveSequence = sequence.progressiveSequence;
    engine->chromaFormat = sequence.chromaFormat;
    engine_ = std::move(engine);
    sequence_ = sequence;
    threads_ = threads;
    return UMC_OK;
}

Status MPEG2VideoDecoder::DecodeFrame(MediaData* unit, VideoData* frame) {
    if (!engine_)
        return UMC_ERR_FAILED;
    if (!frame)
        return UMC_ERR_NULL_PTR;
    if (!IsSupportedFrame(frame, sequence_.chromaFormat))
        return UMC_ERR_UNSUPPORTED;
    if (!frame->GetPlane(0).data)
        return UMC_ERR_NULL_PTR;
    FixedTarget target(frame);
    return DecodePicture(unit, &target);
}

Status MPEG2VideoDecoder::DecodePicture(MediaData* unit, PictureTarget* target) {
    if (!engine_)
        return UMC_ERR_FAILED;
    if (!target)
        return UMC_ERR_NULL_PTR;
    engine_->captions.ClearCurrent();
    const Status status = unit ? engine_->Decode(unit, target) : engine_->Drain(target);
    if (status != UMC_OK)
        engine_->captions.ClearCurrent();
    return status;
}

const CaptionPair* MPEG2VideoDecoder::PictureCaptions(size_t* count) const {
    const std::vector<CaptionPair>* pairs = engine_ ? &engine_->captions.Current() : nullptr;
    *count = pairs ? pairs->size() : 0;
    return *count ? pairs->data() : nullptr;
}

Status MPEG2VideoDecoder::GetInfo(BaseCodecParams* info) {
    if (!info)
        return UMC_ERR_NULL_PTR;
    if (auto* videoParams = dynamic_cast<VideoDecoderParams*>(info))
        videoParams->threadCount = static_cast<uint32_t>(threads_);
    return UMC_OK;
}

Status MPEG2VideoDecoder::CloseEngine() {
    engine_.reset();
    sequence_ = SequenceHeaderInfo();
    threads_ = 0;
    return UMC_OK;
}

Status MPEG2VideoDecoder::Reset() {
    if (engine_)
        engine_->Flush();  // the captions held for pictures go with them
    return UMC_OK;
}

Status MPEG2VideoDecoder::SetParams(BaseCodecParams* params) {
    return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

}  // namespace UMC
