// UMC::MPEG2VideoEncoder: an ISO/IEC 13818-2 (or, for StreamType::Mpeg1,
// 11172-2) video encoder over libavcodec's mpeg2video / mpeg1video encoders,
// taking the encoder parameter record field by field. Frames are YUV420 (Y,
// U, V planes) in display order; each EncodeFrame takes one and writes zero
// or one coded picture, headers included, into the output. The same frames
// and settings give the same bytes on every build (bit-exact mode, fixed DCT
// and IDCT).
//
// The group structure is exactly what N and M say: an I picture every N
// frames, M - 1 B pictures between anchors, no scene-change I pictures; only
// the first group after InitEngine or Reset is closed. Every sequence header
// (one before each I picture) carries the record's user data after its
// extensions. Constant bit rate streams follow the VBV model the header
// states: the engine stuffs pictures that would overflow it and writes each
// picture's vbv_delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_encoder.h"

namespace UMC {

class MPEG2VideoEncoder : public VideoEncoder {
public:
    // The engine's own choices, which the record does not fix: how hard it
    // searches and decides, and whether the DCT, IDCT and comparisons are
    // the processor's fastest or fixed ones. The defaults are libavcodec's
    // own choices with its fastest code but three (bench/encoder.sh measures
    // them against ffmpeg): macroblock decisions by SATD, the zero vector
    // always tried, and no bidirectional refinement of B-picture vectors.
    // Together they cost about the CPU time of libavcodec's own and gain
    // 0.03 to 0.08 dB; SATD with the refinement would gain 0.01 to 0.04 dB
    // more for 1.25 times the time. bitExact gives the same bytes on every
    // build and processor (golden digests), at about 1.6 times the time.
    struct Tuning {
        int motionEstimation = 1;    // libavcodec's motion_est: 0 zero, 1 EPZS, 2 X1
        int searchRange = 0;         // me_range in pixels; 0 leaves it to the f_code limits
        int macroblockDecision = 0;  // FF_MB_DECISION_*
        int trellis = 0;
        int compare = 0;            // me_cmp (FF_CMP_*)
        int subCompare = 0;         // me_sub_cmp
        int macroblockCompare = 2;  // mb_cmp: SATD
        int subpelQuality = 8;
        int diamondSize = 0;
        int lastPredictors = 0;
        int preMotionEstimation = 0;  // 2: a motion estimation pre-pass on every picture
        bool zeroVector = true;       // always try the zero vector too
        int bidirRefine = 0;          // libavcodec's bidir_refine
        bool bitExact = false;        // fixed DCT, IDCT and exact comparisons
    };

    MPEG2VideoEncoder();
    ~MPEG2VideoEncoder() override;

    bool IsKindOf(const char* className) const override;
    // `params` must be an MPEG2EncoderParams; the engine keeps its own copy
    // (user data included). UMC_ERR_NULL_PTR for null, UMC_ERR_INVALID_PARAMS
    // for a record the stream cannot carry, UMC_ERR_ALLOC; an open engine is
    // closed first, so after a refusal the engine is closed.
    Status InitEngine(BaseCodecParams* params) override;
    // `input` must be a YUV420 VideoData (else UMC_ERR_UNSUPPORTED) of the
    // initialised size (else UMC_ERR_INVALID_PARAMS); its planes are copied.
    // `output` must have a buffer (else UMC_ERR_NULL_PTR); the picture is
    // written at its data pointer. UMC_ERR_NOT_ENOUGH_BUFFER when the picture
    // due does not fit: nothing is written and the picture stays due, so the
    // next call with room hands it out first (the frame of the call is taken
    // all the same, unless 16 pictures are already waiting). A null input
    // drains: one held picture per call, then UMC_ERR_NOT_ENOUGH_DATA; frames
    // after a drain has begun are refused (UMC_ERR_FAILED) until InitEngine.
    // UMC_ERR_FAILED also before InitEngine.
    Status EncodeFrame(MediaData* input, MediaData* output) override;
    // An MPEG2EncoderParams receives the record as the engine codes it (the
    // frame rate of the code chosen, profile and level as raised, the bit rate
    // and VBV size the header states, the threads used), without user data
    // and with null pointers. UMC_ERR_FAILED before
    // InitEngine.
    Status GetInfo(BaseCodecParams* info) override;
    // Ends the current stream; a later InitEngine starts a new one.
    Status CloseEngine() override;
    // Drops every held frame and picture; the next frame starts a new
    // sequence with a closed group (UMC_OK, also when not initialised).
    Status Reset() override;
    // UMC_ERR_NOT_IMPLEMENTED (UMC_ERR_NULL_PTR for null): nothing can change
    // after InitEngine.
    Status SetParams(BaseCodecParams* params) override;

    // The largest coded picture (headers, user data and stuffing included) the
    // engine can write for the initialised record, so that an output buffer
    // can always hold one; 0 before InitEngine.
    size_t MaxPictureBytes() const;

    // Takes effect at the next InitEngine.
    void SetTuning(const Tuning& tuning) { tuning_ = tuning; }
    const Tuning& GetTuning() const { return tuning_; }

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    Tuning tuning_;
};

}  // namespace UMC
