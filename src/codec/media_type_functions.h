// The media-type functions of the DirectShow base classes, for AM_MEDIA_TYPE
// records: every copy is deep (a new task-memory format block, one more
// reference on pUnk), and every free releases both.
#pragma once

#include "platform/sdk.h"

// Puts `type` in the empty state without freeing anything: all zero, except
// bFixedSizeSamples TRUE and lSampleSize 1.
void InitMediaType(AM_MEDIA_TYPE* type);

// Overwrites `target` (not freed first) with a deep copy of `source`.
// On E_OUTOFMEMORY `target` holds the other fields with cbFormat 0, no block and
// no pUnk reference, so freeing it is safe.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// Frees the format block and releases pUnk of a type the caller owns; the
// record itself stays (cbFormat 0, pbFormat and pUnk null).
void FreeMediaType(AM_MEDIA_TYPE& type);

// A new task-memory AM_MEDIA_TYPE holding a deep copy of `source` (null when
// memory runs out). The caller owns it and frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// Frees a type from CreateMediaType (or IMediaSample::GetMediaType): its block,
// its pUnk reference and the record. Null is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* type);
