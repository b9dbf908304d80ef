// The decoder input type for a video stream, as a splitter would offer it:
// MPEG-2 video with an MPEG2VIDEOINFO, or MPEG-1 payload with an MPEG1VIDEOINFO,
// the sequence header (with its extensions and user data) in the block.
#pragma once

#include <string>

#include "mediatype/media_type.h"
#include "sequence_header.h"

namespace vantor::tool {

// Fills `type` from the header found at `stream` + info.offset. The block is
// sized exactly: the fixed part up to the header field, then the header bytes.
// E_OUTOFMEMORY, or E_INVALIDARG (with a message) for a header that no format
// block can carry.
HRESULT BuildInputMediaType(const uint8_t* stream, const SequenceHeaderInfo& info, CMediaType* type,
                            std::string* error);

}  // namespace vantor::tool
