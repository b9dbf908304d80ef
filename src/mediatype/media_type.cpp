/*
 * Keeps an AM_MEDIA_TYPE as a value that owns what it points to. Constructors first put the fields
 * in the empty state, because Set, which the copying ones go on to call, frees what is held before
 * it copies. The methods that install a new format block allocate it before they give up the old
 * one, so a failed allocation there leaves the type as it was.
 */
#include "mediatype/media_type.h"

#include <cstring>

#include "codec/allocation.h"

CMediaType::CMediaType() { ::InitMediaType(this); }

CMediaType::CMediaType(const GUID* type) {
    ::InitMediaType(this);
    if (type)
        majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& source, HRESULT* result) {
    ::InitMediaType(this);
    HRESULT hr = Set(source);
    if (result)
        *result = hr;
}

CMediaType::CMediaType(const CMediaType& source) : AM_MEDIA_TYPE() {
    ::InitMediaType(this);
    Set(source);
}

CMediaType& CMediaType::operator=(const CMediaType& source) {
    Set(source);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& source) {
    Set(source);
    return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& source) {
    // Without this test the block would be freed before it is copied from.
    if (&source == this)
        return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &source);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    ::InitMediaType(this);
}

bool CMediaType::operator==(const CMediaType& other) const {
    return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
           IsEqualGUID(formattype, other.formattype) && cbFormat == other.cbFormat &&
           (cbFormat == 0 || (pbFormat && other.pbFormat && std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0));
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (!partial)
        return true;
    auto matches = [](const GUID& mine, const GUID& wanted) {
        return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(mine, wanted);
    };
    if (!matches(majortype, partial->majortype) || !matches(subtype, partial->subtype))
        return false;
    if (IsEqualGUID(partial->formattype, GUID_NULL))
        return true;
    if (!IsEqualGUID(formattype, partial->formattype))
        return false;
    // A partial type that names a format but gives no block matches any block.
    if (partial->cbFormat == 0)
        return true;
    return cbFormat == partial->cbFormat && pbFormat && partial->pbFormat &&
           std::memcmp(pbFormat, partial->pbFormat, cbFormat) == 0;
}

bool CMediaType::IsPartiallySpecified() const {
    // The subtype is not looked at, so a type with major and format types set does not count as
    // partial for lack of one.
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    BYTE* block = static_cast<BYTE*>(vantor::TaskMemAlloc(length));
    if (!block)
        return false;
    if (format)
        std::memcpy(block, format, length);
    // Released after the copy, so `format` may point into the present block. A null `format`
    // leaves the new bytes unset.
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0)
        return nullptr;
    // A block that already has the right length is handed back as it is, old bytes included.
    if (pbFormat && cbFormat == length)
        return pbFormat;
    BYTE* block = static_cast<BYTE*>(vantor::TaskMemAlloc(length));
    if (!block)
        return nullptr;
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0)
        return nullptr;
    if (pbFormat && cbFormat == length)
        return pbFormat;
    BYTE* block = static_cast<BYTE*>(vantor::TaskMemAlloc(length));
    if (!block)
        return nullptr;
    // The shorter length bounds the copy: 100 bytes grown to 150 keep all 100 and leave the last
    // 50 unset.
    if (pbFormat)
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat)
        vantor::TaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        // lSampleSize keeps its old value; GetSampleSize answers 0 by the flag alone.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}
