// The raw output types the MPEG decoder offers, all derived from its input type:
// the decoder output formats of the video format table (vantor::
// kDecoderOutputFormats in formats/video_formats.h: YV12, YUY2, RGB24, RGB32,
// NV12 and UYVY), each as VIDEOINFOHEADER2 and as VIDEOINFOHEADER; and the
// check of a type downstream proposes.
#pragma once

#include "codec/media_type_list.h"
#include "mediatype/media_type.h"
#include "platform/sdk.h"

// biBitCount and biCompression of a raw output subtype (its row's); E_INVALIDARG
// for any other subtype (the out-values are then left alone).
HRESULT GetRawFormatBits(const GUID& subtype, WORD* bitCount, DWORD* compression);

// Fills `out` (whatever it held is freed) with the output type of `subtype`
// for `input`, in a VIDEOINFOHEADER block when `videoInfoVariant`, else in a
// VIDEOINFOHEADER2 block that also carries the picture aspect ratio and the
// interlacing of the input's sequence header (mediatype/sequence_display.h).
// The picture is the input bitmap's |biWidth| x |biHeight|; only RGB keeps a
// negative (top-down) input height. biSizeImage and lSampleSize are the bytes
// of one picture in the layout. E_INVALIDARG for a non-video input, an unknown
// subtype, a picture size of 0 or one whose bytes do not fit a LONG sample
// size; E_POINTER without a bitmap header; E_OUTOFMEMORY.
HRESULT BuildDecoderOutputType(const AM_MEDIA_TYPE* input, CMediaType* out, const GUID& subtype, bool videoInfoVariant);

// Empties `list` and appends every output type that builds, each output format
// in its order as VIH2, then VIH: YV12/VIH2, YV12/VIH, YUY2/VIH2, YUY2/VIH,
// RGB24/VIH2, RGB24/VIH, RGB32/VIH2, RGB32/VIH, NV12/VIH2, NV12/VIH, UYVY/VIH2,
// UYVY/VIH. E_POINTER for a null input; S_OK otherwise, even when none built.
HRESULT BuildDecoderOutputTypes(CMediaTypeList& list, const AM_MEDIA_TYPE* input);

// S_OK when the decoder connected with `input` can deliver into `output`, else
// VFW_E_TYPE_NOT_ACCEPTED. Accepted: MEDIATYPE_Video, exactly the subtype of a
// decoder output format, a whole VIDEOINFOHEADER or VIDEOINFOHEADER2 block
// whose bitmap has that format's biCompression and biBitCount, the picture's
// height, a width of at least the picture's (a wider stride), a negative
// height for RGB only, a biSizeImage of 0 or at least the layout's bytes, and
// an rcSource that is empty or lies in the bitmap and is no larger than the
// picture. Every type accepted can be taken as the decoder's output type.
HRESULT CheckDecoderOutputType(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output);
