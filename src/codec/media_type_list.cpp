/*
 * Keeps deep copies of media types and hands out further deep copies, so entries and callers never
 * share a format block.
 */
#include "codec/media_type_list.h"

#include <new>

#include "codec/media_type_functions.h"

CMediaTypeList::~CMediaTypeList() { Clear(); }

HRESULT CMediaTypeList::Append(const AM_MEDIA_TYPE& type) {
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &type);
    if (FAILED(hr)) {
        FreeMediaType(copy);
        return hr;
    }
    try {
        // The vector stores the record bit for bit, so block and reference now belong to the
        // entry; `copy` is freed only when this throws.
        entries_.push_back(copy);
    } catch (const std::bad_alloc&) {
        FreeMediaType(copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CMediaTypeList::Clear() {
    for (AM_MEDIA_TYPE& entry : entries_)
        FreeMediaType(entry);
    entries_.clear();
}

HRESULT CMediaTypeList::GetMediaType(int position, AM_MEDIA_TYPE* type) const {
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (static_cast<size_t>(position) >= entries_.size())
        return VFW_S_NO_MORE_ITEMS;
    HRESULT hr = CopyMediaType(type, &entries_[static_cast<size_t>(position)]);
    // Both pointers are non-null here, so running out of memory is the only failure left.
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}
