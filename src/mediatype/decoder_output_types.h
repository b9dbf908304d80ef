// The raw output types the MPEG decoder offers, all derived from its input type:
// YV12, YUY2, RGB24 and RGB32, each as VIDEOINFOHEADER2 and as VIDEOINFOHEADER.
#pragma once

#include "codec/media_type_list.h"
#include "mediatype/media_type.h"
#include "platform/sdk.h"

// The raw subtypes in the order they are offered (and registered).
inline const GUID* const kRawOutputSubtypes[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB24,
                                                 &MEDIASUBTYPE_RGB32};

// biBitCount and biCompression of a raw output subtype; E_INVALIDARG for any
// other subtype (the out-values are then left alone).
HRESULT GetRawFormatBits(const GUID& subtype, WORD* bitCount, DWORD* compression);

// Fills `out` (whatever it held is freed) with the output type of `subtype`
// for `input`, in a VIDEOINFOHEADER block when `videoInfoVariant`, else in a
// VIDEOINFOHEADER2 block. E_INVALIDARG for a non-video input, an unknown subtype
// or a picture whose byte count does not fit a 32-bit sample size; E_POINTER
// without a bitmap header; E_OUTOFMEMORY.
HRESULT BuildDecoderOutputType(const AM_MEDIA_TYPE* input, CMediaType* out, const GUID& subtype, bool videoInfoVariant);

// Empties `list` and appends every output type that builds, in the order
// YV12/VIH2, YV12/VIH, YUY2/VIH2, YUY2/VIH, RGB24/VIH2, RGB24/VIH, RGB32/VIH2,
// RGB32/VIH. E_POINTER for a null input; S_OK otherwise, even when none built.
HRESULT BuildDecoderOutputTypes(CMediaTypeList& list, const AM_MEDIA_TYPE* input);
