/*
 * Reads a picture's field flags from its sample and, where they contradict an interlaced output
 * type, builds a copy of the type with the picture's order.
 */
#include "output_field_order.h"

bool SampleTypeSpecificFlags(IMediaSample* sample, DWORD* flags) {
    if (!sample || !flags)
        return false;
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) || !sample2)
        return false;
    AM_SAMPLE2_PROPERTIES properties{};
    const bool read = SUCCEEDED(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)));
    sample2->Release();
    // The caller's flags are written only on success, so a failed read leaves them as they were.
    if (read)
        *flags = properties.dwTypeSpecificFlags;
    return read;
}

bool CorrectFieldOrder(const AM_MEDIA_TYPE& type, DWORD sampleFlags, CMediaType* corrected) {
    // The size check must precede the cast, or a short format block would be read past its end.
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo2) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER2))
        return false;
    const DWORD interlace = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->dwInterlaceFlags;
    if (!(interlace & AMINTERLACE_IsInterlaced))
        return false;
    const bool typeTopFirst = (interlace & AMINTERLACE_Field1First) != 0;
    const bool pictureTopFirst = (sampleFlags & AM_VIDEO_FLAG_FIELD1FIRST) != 0;
    if (typeTopFirst == pictureTopFirst)
        return false;
    CMediaType copy;
    if (FAILED(copy.Set(type)) || !copy.Format())
        return false;
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(copy.Format());
    // Only the field order bit changes: 0x1 becomes 0x5 for a top-first picture, 0x5 becomes 0x1
    // otherwise.
    info->dwInterlaceFlags =
        pictureTopFirst ? interlace | AMINTERLACE_Field1First : interlace & ~AMINTERLACE_Field1First;
    *corrected = copy;
    return true;
}
