/*
 * Translates a picture's display fields and coding type into DirectShow sample flags, and writes
 * such flags onto a sample.
 */
#include "decoder/sample_flags.h"

DWORD VideoSampleFlagsOf(const UMC::VideoData& picture) {
    DWORD flags = 0;
    const UMC::PictureDisplay& display = picture.GetDisplay();
    // An interlaced sequence's B picture with the top field first and a progressive frame gets
    // FIELD1FIRST, WEAVE and B_SAMPLE; in a progressive sequence it gets B_SAMPLE alone.
    if (!display.progressiveSequence) {
        if (display.topFieldFirst)
            flags |= AM_VIDEO_FLAG_FIELD1FIRST;
        if (display.progressiveFrame)
            flags |= AM_VIDEO_FLAG_WEAVE;
        if (display.repeatFirstField)
            flags |= AM_VIDEO_FLAG_REPEAT_FIELD;
    }
    switch (picture.GetFrameType()) {
        case UMC::P_PICTURE:
            flags |= AM_VIDEO_FLAG_P_SAMPLE;
            break;
        case UMC::B_PICTURE:
            flags |= AM_VIDEO_FLAG_B_SAMPLE;
            break;
        default:
            flags |= AM_VIDEO_FLAG_I_SAMPLE;
            break;
    }
    return flags;
}

HRESULT WriteVideoSampleFlags(IMediaSample* sample, DWORD flags) {
    if (!sample)
        return E_POINTER;
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) || !sample2)
        return S_FALSE;
    AM_SAMPLE2_PROPERTIES properties{};
    // SetProperties takes the whole record, so the current one is read first and a failed read
    // writes nothing back.
    HRESULT hr = sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
    if (SUCCEEDED(hr)) {
        properties.dwTypeSpecificFlags = flags;
        hr = sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties));
    }
    sample2->Release();
    // Other success codes become S_OK, which keeps S_FALSE for a sample without the interface.
    return FAILED(hr) ? hr : S_OK;
}
