// CVantorMpeg12EncoderSettings: the configuration of one encoder codec object:
// the engine parameter record, a free-text label and the sequence header that
// the output media type carries. Each encoder codec object has its own.
#pragma once

#include <cstdint>

#include "codec/simple_buffer.h"
#include "platform/sdk.h"
#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_encoder.h"

// Makes a short-lived engine for the trial encoding of BuildSequenceHeader:
// the codec object that owns the settings knows its engine (the MPEG-1 engine
// lives above this layer). Null when the stream type has no engine here.
// The caller deletes what it gets.
typedef UMC::VideoEncoder* (*TrialEngineFactory)(UMC::StreamType type);

class CVantorMpeg12EncoderSettings {
public:
    // Engines take display-order frames and reorder them themselves.
    static constexpr int32_t kDisplayOrderInput = 4;
    // The planar 4:2:0 colour format the engines code.
    static constexpr int32_t kChroma420 = 5;

    CVantorMpeg12EncoderSettings();
    CVantorMpeg12EncoderSettings(const CVantorMpeg12EncoderSettings&) = delete;
    CVantorMpeg12EncoderSettings& operator=(const CVantorMpeg12EncoderSettings&) = delete;
    virtual ~CVantorMpeg12EncoderSettings();

    // Every field to the MPEG-2 (or MPEG-1) values; the motion table built anew
    // for the M in the record at the moment of the reset.
    void SetMpeg2Defaults();
    HRESULT SetMpeg1Defaults();

    // A rate or a VBV size (units of 16 384 bits) set here stays as set; one
    // left at the reset's value follows the level the engine raises for a
    // large picture.
    void SetBitRate(uint32_t bitsPerSecond);
    void SetVbvBufferSize(int32_t units);

    // Picture size, frame rate, aspect ratio and interlacing from an input type
    // (VIDEOINFOHEADER or VIDEOINFOHEADER2 under MEDIATYPE_Video); the thread
    // count to automatic unless one was chosen. E_INVALIDARG (nothing changed) without a
    // usable block or a positive frame duration.
    HRESULT FillFromInputType(const AM_MEDIA_TYPE* type, int32_t engineInputFormat);

    // Engine threads, kept by FillFromInputType until the next reset; 0 (the
    // default) lets the engine choose. The filter's custom interface has no
    // such setter: ICodecAPI's worker-thread count and programs that drive
    // the codec object themselves come here.
    void SetThreadCount(int32_t threads) {
        params.threadCount = threads;
        chosen.threadCount = true;
    }

    // Stores a copy of `text` (byte-exact). E_POINTER for null, E_INVALIDARG for
    // an empty string, E_OUTOFMEMORY; the label is null after every failure.
    HRESULT SetLabel(BSTR text);
    BSTR Label() const { return label; }

    // The sequence header (with its MPEG-2 extensions) that a trial encoding of
    // one frame with these settings begins with: bytes in `sequenceHeader`, its
    // size their length. Null (and the buffer empty) when it cannot be made;
    // `result` (if given) then tells E_OUTOFMEMORY from the other causes (E_FAIL).
    const BYTE* BuildSequenceHeader(HRESULT* result = nullptr);

    void SetTrialEngineFactory(TrialEngineFactory factory) { trialEngineFactory_ = factory; }

    // Whether SetBitRate / SetVbvBufferSize chose the value since the last
    // reset (the record's reset markers say it: the engine reads them too).
    bool BitRateChosen() const { return params.resetBitRate == 0; }
    bool VbvBufferSizeChosen() const { return params.resetVbvBufferSize == 0; }

    // Values an application chose, as opposed to the stream type's reset
    // values: the input type leaves a chosen thread count alone. Every reset
    // forgets them.
    struct ApplicationChoices {
        bool threadCount = false;
        // 0..100 once chosen; the fixed quantisers derive from it.
        int32_t quality = -1;
    };

    UMC::MPEG2EncoderParams params;
    ApplicationChoices chosen;
    BSTR label = nullptr;
    CDSFSimpleBuffer sequenceHeader;

private:
    void BuildMotionTable();
    void ResetCommon();
    HRESULT TrialEncode(UMC::VideoEncoder* engine);
    HRESULT MakeSequenceHeader();

    TrialEngineFactory trialEngineFactory_ = nullptr;
};
