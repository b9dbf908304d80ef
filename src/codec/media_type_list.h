// The ordered list of media types a codec object offers (`mediaTypes`). Every
// entry is the list's own deep copy: its format block is task memory owned by
// the entry and it holds one reference on pUnk.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/sdk.h"

class CMediaTypeList {
public:
    CMediaTypeList() = default;
    ~CMediaTypeList();
    CMediaTypeList(const CMediaTypeList&) = delete;
    CMediaTypeList& operator=(const CMediaTypeList&) = delete;

    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    // The entry stays owned by the list.
    const AM_MEDIA_TYPE& At(size_t position) const { return entries_[position]; }

    // Appends a deep copy of `type`; E_OUTOFMEMORY leaves the list unchanged.
    HRESULT Append(const AM_MEDIA_TYPE& type);
    // Frees every entry.
    void Clear();

    // The codec objects' GetMediaType: E_POINTER for a null type, E_INVALIDARG
    // for a negative position, VFW_S_NO_MORE_ITEMS past the end, else a deep copy
    // of the entry into `type` (whatever it held is overwritten, not freed); the
    // caller owns the copy. E_OUTOFMEMORY when its block cannot be allocated.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) const;

private:
    std::vector<AM_MEDIA_TYPE> entries_;
};
