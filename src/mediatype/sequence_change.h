// A sequence header in mid-stream that shows the pictures differently from the
// one the input type carries (another size, or another aspect), and what the
// decoder's input and output types become with it.
#pragma once

#include <cstddef>

#include "codec/media_type_list.h"
#include "mediatype/media_type.h"
#include "mpeg/sequence_header.h"
#include "platform/sdk.h"

namespace vantor {

// True when the pictures of `next` have another size, aspect ratio code or
// display rectangle than those of `current`; the rest of a header (rates,
// matrices) changes nothing a downstream filter sees.
bool SequenceChangesPictures(const mpeg::SequenceHeader& current, const mpeg::SequenceHeader& next);

// `input` (an MPEG1VIDEOINFO or MPEG2VIDEOINFO type) with its sequence header
// replaced by `header` (`size` bytes: the header with its extensions), the
// bitmap, the rectangles and the picture aspect ratio set for the new pictures.
// E_INVALIDARG for another format block or a header that does not parse,
// E_OUTOFMEMORY; `out` is left alone on failure.
HRESULT ReplaceSequenceHeader(const AM_MEDIA_TYPE& input, const BYTE* header, size_t size, CMediaType* out);

// True when `output` still suits the pictures of `input`: their size fits it
// (CheckDecoderOutputType) and, for a VIDEOINFOHEADER2 block, it names their
// picture aspect ratio.
bool OutputTypeSuits(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output);

// The output types to offer downstream for the pictures of `input`: first the
// one of `current`'s subtype and format block, then every other offered type
// (BuildDecoderOutputTypes) in its order. E_POINTER for a null input.
HRESULT BuildOutputProposals(CMediaTypeList& list, const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE& current);

}  // namespace vantor
