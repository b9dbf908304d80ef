// The deringing and deblocking stages of the decoder's output stage. They sit
// between the decoded picture and the colour conversion with a codec's interface,
// are wired to every output picture and never enabled; their frame operation
// only checks its arguments. The output stage refuses to deliver while a stage
// is enabled, so enabling one is not a supported configuration.
#pragma once

#include <cstdint>

#include "platform/umc/base_codec.h"
#include "platform/umc/video_data.h"

class CVantorUMCPostProcessor : public UMC::BaseCodec {
public:
    bool IsKindOf(const char* className) const override;
    UMC::Status InitEngine(UMC::BaseCodecParams* params) override;
    // Both frames must be VideoData (else UMC_ERR_NULL_PTR); equal sizes give
    // UMC_OK without touching a pixel, different sizes UMC_ERR_INVALID_PARAMS.
    UMC::Status ProcessFrame(UMC::MediaData* input, UMC::MediaData* output) override;
    UMC::Status GetInfo(UMC::BaseCodecParams* info) override;
    UMC::Status CloseEngine() override;
    UMC::Status Reset() override;
    // UMC_ERR_NOT_IMPLEMENTED for a record, UMC_ERR_NULL_PTR for none.
    UMC::Status SetParams(UMC::BaseCodecParams* params) override;

    UMC::VideoData* inputFrame = nullptr;   // not owned
    UMC::VideoData* outputFrame = nullptr;  // not owned
    UMC::VideoData ownFrame;
    int32_t enabled = 0;

protected:
    explicit CVantorUMCPostProcessor(const char* className) : className_(className) {}

private:
    const char* className_;
};

class CVantorUMCDeringingProcessor : public CVantorUMCPostProcessor {
public:
    CVantorUMCDeringingProcessor() : CVantorUMCPostProcessor("CVantorUMCDeringingProcessor") {}
};

class CVantorUMCDeblockingProcessor : public CVantorUMCPostProcessor {
public:
    CVantorUMCDeblockingProcessor() : CVantorUMCPostProcessor("CVantorUMCDeblockingProcessor") {}
};
