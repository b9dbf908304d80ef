// The encoder codec object of a stream type for the native program, which
// drives codec objects directly (the Windows program asks the encoder filter
// with SetStreamType instead). The one place that knows which codec object
// classes this build has.
#pragma once

#include <memory>
#include <string>

#include "codec/codec_owner.h"
#include "command_line.h"
#include "encoder/encoder_settings.h"
#include "encoder/umc_base_video_encoder.h"

namespace vantor::tool {

struct EncoderCodec {
    std::unique_ptr<CVantorUMCBaseVideoEncoder> codec;
    // The codec object's own settings (both encoder codec objects carry them).
    CVantorMpeg12EncoderSettings* settings = nullptr;
};

// A new codec object with `owner` as its filter, its settings reset for the
// stream type as the filter's SetStreamType resets them. False with a message
// when this build has no codec object for the type or it cannot be made.
bool CreateEncoderCodec(UMC::StreamType stream, ICodecOwner* owner, EncoderCodec* made, std::string* error);

}  // namespace vantor::tool
