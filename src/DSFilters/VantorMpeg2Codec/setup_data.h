// The filter setup records the module registers: pins and media types of each
// filter, built from the same tables that the codec objects negotiate with.
#pragma once

#include "platform/dshow/setup.h"

extern const AMOVIESETUP_FILTER sudVantorMpeg2Decoder;
extern const AMOVIESETUP_FILTER sudVantorMpeg2Encoder;
