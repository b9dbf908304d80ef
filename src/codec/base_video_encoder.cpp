/*
 * Stores the identity the derived encoder passes in and supplies defaults for the operations it
 * need not override.
 */
#include "codec/base_video_encoder.h"

// Building a std::string from a null pointer is undefined, so null becomes an empty string.
CVantorBaseVideoEncoder::CVantorBaseVideoEncoder(const GUID& id, const char* name, const char* description,
                                                 ICodecOwner* owner)
    : codecName(name ? name : ""), codecDescription(description ? description : ""), codecId(id), ownerLink(owner) {}

CVantorBaseVideoEncoder::~CVantorBaseVideoEncoder() = default;

HRESULT CVantorBaseVideoEncoder::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    return mediaTypes.GetMediaType(position, type);
}

HRESULT CVantorBaseVideoEncoder::ReservedOperation1(void*) { return E_NOTIMPL; }

HRESULT CVantorBaseVideoEncoder::ReservedOperation2(void*, void*) { return E_NOTIMPL; }

// Succeeds without delivering anything, so an encoder that holds frames back must override it.
HRESULT CVantorBaseVideoEncoder::EndOfStream() { return S_OK; }

HRESULT CVantorBaseVideoEncoder::EndFlush() { return S_OK; }
