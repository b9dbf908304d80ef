// CMediaType: the DirectShow base classes' value class over AM_MEDIA_TYPE, with
// its documented behaviour. It owns its format block (task memory) and holds one
// reference on pUnk; every copy is deep. Used by the codec layer and, in the
// Windows builds, by the filter shells.
#pragma once

#include "codec/media_type_functions.h"
#include "platform/sdk.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    // A type of the given major type, otherwise empty.
    explicit CMediaType(const GUID* majortype);
    // Deep copy; when the block cannot be allocated `result` (if given) receives
    // E_OUTOFMEMORY and the copy has no block.
    CMediaType(const AM_MEDIA_TYPE& source, HRESULT* result = nullptr);
    CMediaType(const CMediaType& source);
    CMediaType& operator=(const CMediaType& source);
    CMediaType& operator=(const AM_MEDIA_TYPE& source);
    virtual ~CMediaType();

    // Deep copy of `source`; S_OK without change for a self-copy, E_OUTOFMEMORY
    // when the block cannot be allocated (the type then has no block).
    HRESULT Set(const AM_MEDIA_TYPE& source);
    HRESULT Set(const CMediaType& source) { return Set(static_cast<const AM_MEDIA_TYPE&>(source)); }

    // Frees the block and releases pUnk, then restores the empty state.
    void InitMediaType();

    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }
    // Major, sub and format types equal, with GUID_NULL in `partial` matching any.
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsPartiallySpecified() const;
    bool IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the block with a copy of `length` bytes; false when out of memory.
    bool SetFormat(const BYTE* format, ULONG length);
    // A new block of `length` bytes (not cleared) replacing the old one, or null.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block keeping its leading bytes, or null (old block kept).
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    bool IsFixedSize() const { return bFixedSizeSamples != FALSE; }
    bool IsTemporalCompressed() const { return bTemporalCompression != FALSE; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
};
