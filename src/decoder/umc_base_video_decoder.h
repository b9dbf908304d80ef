// CVantorUMCBaseVideoDecoder: the decoder codec operations over a UMC decoding
// engine. It keeps the input type, initialises the engine from it, offers the
// raw output types, feeds the engine access units that the input stream
// corrector reassembles from arbitrarily cut samples, and puts each decoded
// picture into an output sample in the negotiated layout.
//
// Every access unit an input sample completes is decoded in that Transform.
// Transform(input, output): with a caller's output sample, a lone picture goes
// out in it (S_OK: the caller stamps and delivers it; the sample stays the
// caller's, no reference is kept); when one sample yields several, all of them
// leave in display order through the owner link and Transform answers S_FALSE.
// With no output sample (the filter's receive path) every picture leaves
// through the owner link and Transform answers S_FALSE. Buffers taken through
// the owner link are ours until delivered, then released; one is taken only
// for a picture that is due and shown.
//
// A sequence header in the stream that changes the picture size or aspect
// ratio ends the old format there: its pictures leave first, then the owner
// renegotiates the output (ICodecOwner::RenegotiateOutput) before a buffer is
// taken for the first new picture. When downstream takes no new type, the
// stream ends with VFW_E_CHANGING_FORMAT until it starts again.
#pragma once

#include <cstdint>

#include "codec/base_video_decoder.h"
#include "decoder/clean_start_gate.h"
#include "decoder/input_stream_corrector.h"
#include "decoder/output_stage.h"
#include "mediatype/em_media_type.h"
#include "platform/sdk.h"
#include "platform/umc/media_data.h"
#include "platform/umc/video_decoder.h"

class CVantorUMCBaseVideoDecoder : public CVantorBaseVideoDecoder {
public:
    // Buffers asked of the allocator: the caller's output sample (or the
    // picture waiting for delivery), a delivery buffer of ours and one
    // downstream may hold, so that getting a delivery buffer never waits on a
    // buffer we hold ourselves.
    static constexpr LONG kMinimumBuffers = 3;

    explicit CVantorUMCBaseVideoDecoder(ICodecOwner* owner);
    ~CVantorUMCBaseVideoDecoder() override;

    HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) override;
    // `output` may be null (see above).
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // Nothing is dropped here: the streaming thread may still be in Transform.
    // E_POINTER before an output type is set.
    HRESULT BeginFlush() override;
    // Drops what the engine and the corrector hold; called once the streaming
    // thread has left Transform.
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // Decodes the unit that no start code closed, then delivers every picture
    // the engine holds through the owner link. S_OK, or the first refusal of a
    // buffer or failed delivery (the pictures after it go nowhere).
    HRESULT EndOfStream() override;

    virtual HRESULT InitDecoder(const AM_MEDIA_TYPE* inputType);
    virtual HRESULT OnStartStreaming();
    virtual HRESULT PrepareDecoderParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) = 0;
    // Fills `unit` with the next access unit: from `input`'s bytes and what the
    // corrector holds, or, with a null input, from what it holds only. S_OK: a
    // unit; S_FALSE: none complete.
    virtual HRESULT FillInputData(IMediaSample* input, UMC::MediaData* unit);
    virtual HRESULT AdvanceTime(REFERENCE_TIME displayEndTime, REFERENCE_TIME decodeTime, const double* frameDuration,
                                double* time);

    // True once after input bytes were lost (dropped by the corrector at its
    // cap): the next delivered picture follows a gap and is marked discontinuous.
    bool TakeOutputDiscontinuity();

    const CEMMediaType& StoredInputType() const { return storedInputType; }
    const CDecoderOutputStage& OutputStage() const { return outputStage; }

protected:
    double frameDurationSeconds = 0.0;
    UMC::VideoDecoder* engine = nullptr;
    UMC::VideoDecoderParams* engineParams = nullptr;
    CEMMediaType storedInputType;
    CDecoderOutputStage outputStage;
    double engineTime = 0.0;
    DIZARE::IInputStreamCorrector* corrector = nullptr;

private:
    class PictureRun;
    enum class UnitSource { Sample, Held, StreamEnd };

    HRESULT NextUnit(UnitSource source, IMediaSample* input, UMC::MediaData* unit);
    HRESULT DecodeUnits(PictureRun& run, IMediaSample* input);
    HRESULT DecodeOneUnit(PictureRun& run, UMC::MediaData* unit);
    uint32_t MarkOf(UMC::FrameType type, const UMC::MediaData& unit, bool fromEarlierSamples);
    void TakeSampleMarks();
    HRESULT DrainEngine(PictureRun& run);
    HRESULT ReconfigureOutput();
    HRESULT FollowFormatChange(PictureRun& run, const UMC::MediaData& unit);
    HRESULT AdoptInputType(const CMediaType& input);
    void ResetStream();

    UMC::VideoData scratchFrame_;
    bool outputDiscontinuity_ = false;
    bool bytesDropped_ = false;  // in the current call, by the corrector at its cap
    // Downstream took no type for a new format: nothing more is decoded until
    // the stream starts again (a clipped or stale picture must not leave).
    bool formatRefused_ = false;
    // The output type changed since the last Transform (a sample-borne input
    // type renegotiated it): the caller's sample may be of the old layout.
    bool outputRetyped_ = false;
    // Whether a picture is shown is decided by the unit that codes it and
    // travels with the picture through the engine's reorder delay.
    // A sample's own marks apply from the first unit it brings bytes to; a unit
    // that it only closes is judged by the marks of the samples that carried it.
    struct SampleMarks {
        bool preroll = false;
        bool discontinuity = false;
        bool syncPoint = false;
    };
    vantor::CleanStartGate cleanStart_;
    SampleMarks incoming_;
    bool incomingPending_ = false;
    bool prerolling_ = false;  // the marks in force are a preroll sample's
};
