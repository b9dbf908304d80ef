/*
 * Creates the codec object that matches the requested stream type and puts its settings at that
 * type's defaults. The caller receives the object and a settings pointer into it.
 */
#include "encoder_codec.h"

#include <new>

#include "encoder/mpeg12_encoder.h"

// The MPEG-1 codec object over the reference encoder joins the build later;
// until then MPEG-1 is refused here, as the filter's SetStreamType(1) refuses it.
#if __has_include("refencoder/mpeg1_encoder.h")
#include "refencoder/mpeg1_encoder.h"
#define VANTOR_TOOL_HAVE_MPEG1_CODEC 1
#endif

namespace vantor::tool {

namespace {

template <typename Codec>
bool Make(ICodecOwner* owner, EncoderCodec* made, std::string* error) {
    HRESULT hr = S_OK;
    // The constructor reports failure through `hr`, so an object can exist and still be unusable.
    // Both are tested, and the unique_ptr destroys a failed one on return.
    std::unique_ptr<Codec> codec(new (std::nothrow) Codec(owner, &hr));
    if (!codec || FAILED(hr)) {
        *error = "cannot create the encoder" + std::string(codec ? "" : ": out of memory");
        return false;
    }
    // Taken before the move empties `codec`. Moving the pointer leaves the object where it is, so
    // `settings` stays valid as long as made->codec owns it.
    made->settings = codec.get();
    made->codec = std::move(codec);
    return true;
}

}  // namespace

bool CreateEncoderCodec(UMC::StreamType stream, ICodecOwner* owner, EncoderCodec* made, std::string* error) {
    if (stream == UMC::StreamType::Mpeg1) {
#if defined(VANTOR_TOOL_HAVE_MPEG1_CODEC)
        if (!Make<CVantorMpeg1Encoder>(owner, made, error))
            return false;
        return SUCCEEDED(made->settings->SetMpeg1Defaults());
#else
        *error = "--stream mpeg1: this build has no MPEG-1 encoder (the MPEG-1 codec object is not part of it yet)";
        return false;
#endif
    }
    if (!Make<CVantorIUMCMpeg12Encoder>(owner, made, error))
        return false;
    made->settings->params.streamType = UMC::StreamType::Mpeg2;
    made->settings->SetMpeg2Defaults();
    return true;
}

}  // namespace vantor::tool
