// The one media type of the decoder's closed-caption pin: EIA/CEA-608 byte
// pairs as the Line 21 decoder takes them (no format block). The pin accepts
// and offers exactly these, and the registration data lists them.
#pragma once

#include "platform/dshow/setup.h"

#include <cstddef>

inline constexpr size_t kCaptionOutputTypeCount = 1;
extern const AMOVIESETUP_MEDIATYPE kCaptionOutputTypes[kCaptionOutputTypeCount];
