/*
 * Looks the subtype up in the video format table; `code` may be null when only the HRESULT
 * matters.
 */
#include "mediatype/color_format.h"

#include "formats/video_formats.h"

HRESULT ColorFormatFromSubtype(const GUID& subtype, int32_t* code) {
    const vantor::VideoFormat* format = vantor::FindVideoFormatBySubtype(subtype);
    if (code)
        *code = format ? format->colorFormat : -1;
    return format ? S_OK : E_INVALIDARG;
}
