/*
 * Copies and frees AM_MEDIA_TYPE records together with what they own. CopyMediaType and
 * FreeMediaType work on a record the caller provides; CreateMediaType and DeleteMediaType add the
 * record's own task memory around them.
 */
#include "codec/media_type_functions.h"

#include <cstring>

#include "codec/allocation.h"

void InitMediaType(AM_MEDIA_TYPE* type) {
    std::memset(type, 0, sizeof *type);
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (!target || !source)
        return E_POINTER;
    // A self-copy would free nothing and share the block; make it a no-op.
    if (target == source)
        return S_OK;
    *target = *source;
    // The struct copy has just put the source's pointers in target. Clear them before anything can
    // fail, or freeing target after a failed allocation would free the source's block and drop a
    // reference never taken.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    target->pUnk = nullptr;
    // A source with a size but no block, or a block but size 0, yields an empty format.
    if (source->cbFormat != 0 && source->pbFormat) {
        auto* block = static_cast<BYTE*>(vantor::TaskMemAlloc(source->cbFormat));
        if (!block)
            return E_OUTOFMEMORY;
        std::memcpy(block, source->pbFormat, source->cbFormat);
        target->pbFormat = block;
        target->cbFormat = source->cbFormat;
    }
    if (source->pUnk) {
        target->pUnk = source->pUnk;
        target->pUnk->AddRef();
    }
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat)
        vantor::TaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    if (!source)
        return nullptr;
    auto* type = static_cast<AM_MEDIA_TYPE*>(vantor::TaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        // Only the record needs freeing, as a failed copy leaves neither block nor reference in
        // it.
        vantor::TaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type)
        return;
    FreeMediaType(*type);
    vantor::TaskMemFree(type);
}
