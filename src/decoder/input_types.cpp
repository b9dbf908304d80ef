#include "decoder/input_types.h"

namespace {

const GUID* const kMpeg2Formats[] = {&FORMAT_MPEG2Video};
const GUID* const kPayloadFormats[] = {&FORMAT_VideoInfo2, &FORMAT_MPEG2Video, &FORMAT_MPEGVideo};

}  // namespace

// The system-layer major types are registered and pass the check, but their
// samples carry pack and PES headers and their blocks give no reachable
// sequence header, so taking such a type is refused later (SetMediaType).
const DecoderInputType kDecoderInputTypes[kDecoderInputTypeCount] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO, kMpeg2Formats, 1},
    {&MEDIATYPE_MPEG2_PACK, &MEDIASUBTYPE_MPEG2_VIDEO, kMpeg2Formats, 1},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO, kMpeg2Formats, 1},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr, 0},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Packet, nullptr, 0},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload, kPayloadFormats, 3},
};

const DecoderInputType* FindDecoderInputType(const AM_MEDIA_TYPE& type) {
    for (const DecoderInputType& entry : kDecoderInputTypes) {
        if (!IsEqualGUID(type.majortype, *entry.majortype) || !IsEqualGUID(type.subtype, *entry.subtype))
            continue;
        if (entry.formatCount == 0)
            return &entry;
        for (size_t i = 0; i < entry.formatCount; ++i)
            if (IsEqualGUID(type.formattype, *entry.formats[i]))
                return &entry;
    }
    return nullptr;
}
