// The raw output types the MPEG decoder offers, all derived from its input type:
// the decoder output formats of the video format table (vantor::
// kDecoderOutputFormats in formats/video_formats.h, today YV12, YUY2, RGB24 and
// RGB32), each as VIDEOINFOHEADER2 and as VIDEOINFOHEADER.
#pragma once

#include "codec/media_type_list.h"
#include "mediatype/media_type.h"
#include "platform/sdk.h"

// biBitCount and biCompression of a raw output subtype (its row's); E_INVALIDARG
// for any other subtype (the out-values are then left alone).
HRESULT GetRawFormatBits(const GUID& subtype, WORD* bitCount, DWORD* compression);

// Fills `out` (whatever it held is freed) with the output type of `subtype`
// for `input`, in a VIDEOINFOHEADER block when `videoInfoVariant`, else in a
// VIDEOINFOHEADER2 block. E_INVALIDARG for a non-video input, an unknown subtype
// or a picture whose byte count does not fit a 32-bit sample size; E_POINTER
// without a bitmap header; E_OUTOFMEMORY.
HRESULT BuildDecoderOutputType(const AM_MEDIA_TYPE* input, CMediaType* out, const GUID& subtype, bool videoInfoVariant);

// Empties `list` and appends every output type that builds, each output format
// in its order as VIH2, then VIH: today YV12/VIH2, YV12/VIH, YUY2/VIH2,
// YUY2/VIH, RGB24/VIH2, RGB24/VIH, RGB32/VIH2, RGB32/VIH. E_POINTER for a null
// input; S_OK otherwise, even when none built.
HRESULT BuildDecoderOutputTypes(CMediaTypeList& list, const AM_MEDIA_TYPE* input);
