// The decoder's output type in words, for `vantor decode -v`: subtype, bitmap
// size and format block, picture aspect ratio and interlace flags.
#pragma once

#include <string>

#include "platform/sdk.h"

namespace vantor::tool {

// One line without a newline, e.g. "YV12 720x576 VIDEOINFOHEADER2, biSizeImage
// 622080, picture aspect 16:9, interlace flags 0x00000081 (interlaced, bottom
// field first, bob or weave)".
std::string DescribeOutputType(const AM_MEDIA_TYPE& type);

}  // namespace vantor::tool
