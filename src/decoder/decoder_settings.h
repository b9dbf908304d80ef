// The decoder's settings: the engine's initialisation record, filled from the
// input media type alone (the decoder has no user settings).
#pragma once

#include <cstdint>

#include "codec/simple_buffer.h"
#include "mediatype/em_media_type.h"
#include "platform/sdk.h"
#include "platform/umc/video_decoder.h"

class CDecoderOutputStage;

class CVantorUMCBaseDecoderSettings {
public:
    virtual UMC::VideoDecoderParams* GetEngineParams() = 0;
    virtual UMC::VideoDecoderParams* GetEngineParamsForDecoder() = 0;
    virtual HRESULT PrepareParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) = 0;
    virtual int32_t ReservedSetting1(void* argument) = 0;
    virtual int32_t ReservedSetting2(void* first, void* second) = 0;
    virtual bool IsSequenceHeaderMissing() const = 0;

protected:
    ~CVantorUMCBaseDecoderSettings() = default;
};

class CVantorMpeg12DecoderSettings : public CVantorUMCBaseDecoderSettings {
public:
    // Engine record flags: display order, and each unit searched for its first start code.
    static constexpr uint32_t kDecoderFlags = UMC::FLAG_VDEC_REORDER | UMC::FLAG_VDEC_FIND_START;

    CVantorMpeg12DecoderSettings() = default;
    CVantorMpeg12DecoderSettings(const CVantorMpeg12DecoderSettings&) = delete;
    CVantorMpeg12DecoderSettings& operator=(const CVantorMpeg12DecoderSettings&) = delete;
    ~CVantorMpeg12DecoderSettings() = default;

    UMC::VideoDecoderParams* GetEngineParams() override { return &engineInitParams; }
    UMC::VideoDecoderParams* GetEngineParamsForDecoder() override { return &engineInitParams; }
    // Copies the sequence header out of the type's format block and points the
    // engine record at it. E_POINTER without a bitmap header, E_INVALIDARG for a
    // block other than the two MPEG ones, E_FAIL without a sequence header.
    HRESULT PrepareParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) override;
    int32_t ReservedSetting1(void*) override { return 0; }
    int32_t ReservedSetting2(void*, void*) override { return 0; }
    bool IsSequenceHeaderMissing() const override { return sequenceHeaderMissing != 0; }

    // Copies from the last sequence_header_code before the first group or picture
    // start code up to that start code (or the end): the header with its
    // extensions and user data. E_POINTER for null bytes, E_INVALIDARG for fewer
    // than 8 bytes or no sequence header (the copy is then empty).
    HRESULT ExtractSequenceHeader(const BYTE* bytes, DWORD length);

    // Engine threads for the next PrepareParams; 0 lets the engine choose.
    void SetThreadCount(uint32_t threads) { threadCount_ = threads; }

    const CDSFSimpleBuffer& SequenceHeader() const { return sequenceHeaderBytes; }

    UMC::VideoDecoderParams engineInitParams;
    UMC::MediaData sequenceHeaderData;
    uint8_t sequenceHeaderMissing = 0;
    CDSFSimpleBuffer sequenceHeaderBytes;

private:
    uint32_t threadCount_ = 0;
};
