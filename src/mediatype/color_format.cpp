#include "mediatype/color_format.h"

#include "platform/umc/video_data.h"

HRESULT ColorFormatFromSubtype(const GUID& subtype, int32_t* code) {
    struct Entry {
        const GUID& subtype;
        int32_t code;
    };
    const Entry table[] = {
        {MEDIASUBTYPE_YV12, UMC::YV12},   {kSubtypeYVU9, UMC::YVU9},      {MEDIASUBTYPE_YUY2, UMC::YUY2},
        {kSubtypeYVYU, UMC::YUY2},        {MEDIASUBTYPE_UYVY, UMC::UYVY}, {MEDIASUBTYPE_RGB24, UMC::RGB24},
        {MEDIASUBTYPE_RGB32, UMC::RGB32}, {kSubtypeRGB565, UMC::RGB565},  {kSubtypeRGB555, UMC::RGB555},
    };
    int32_t found = -1;
    for (const Entry& e : table) {
        if (IsEqualGUID(subtype, e.subtype)) {
            found = e.code;
            break;
        }
    }
    if (found < 0 && subtype.Data1 == kSubtypeNV12.Data1)
        found = UMC::NV12;
    if (code)
        *code = found;
    return found < 0 ? E_INVALIDARG : S_OK;
}
