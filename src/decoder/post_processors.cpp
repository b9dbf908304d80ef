/*
 * Gives the post-processing stages a codec interface that changes no pixels: the lifecycle calls
 * simply succeed, and ProcessFrame only compares its two frames.
 */
#include "decoder/post_processors.h"

#include <cstring>

bool CVantorUMCPostProcessor::IsKindOf(const char* className) const {
    // A null name skips the comparison, which strcmp could not take, and is left to the base
    // class.
    return (className && std::strcmp(className, className_) == 0) || UMC::BaseCodec::IsKindOf(className);
}

UMC::Status CVantorUMCPostProcessor::InitEngine(UMC::BaseCodecParams*) { return UMC::UMC_OK; }

UMC::Status CVantorUMCPostProcessor::ProcessFrame(UMC::MediaData* input, UMC::MediaData* output) {
    // A null pointer and media data of another kind both cast to null, so they share one answer.
    auto* in = dynamic_cast<UMC::VideoData*>(input);
    auto* out = dynamic_cast<UMC::VideoData*>(output);
    if (!in || !out)
        return UMC::UMC_ERR_NULL_PTR;
    if (in->GetWidth() != out->GetWidth() || in->GetHeight() != out->GetHeight())
        return UMC::UMC_ERR_INVALID_PARAMS;
    return UMC::UMC_OK;
}

UMC::Status CVantorUMCPostProcessor::GetInfo(UMC::BaseCodecParams*) { return UMC::UMC_OK; }

UMC::Status CVantorUMCPostProcessor::CloseEngine() { return UMC::UMC_OK; }

UMC::Status CVantorUMCPostProcessor::Reset() { return UMC::UMC_OK; }

UMC::Status CVantorUMCPostProcessor::SetParams(UMC::BaseCodecParams* params) {
    return params ? UMC::UMC_ERR_NOT_IMPLEMENTED : UMC::UMC_ERR_NULL_PTR;
}
