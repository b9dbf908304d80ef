/*
 * Makes test frames that identify themselves and checks them again on arrival. A frame is its
 * index followed by bytes computed from that index, so the checker needs no stored copy: it
 * recomputes each byte. The namer passes both answers, index and intactness, to the recorder.
 */
#include "support/indexed_frames.h"

#include <cstring>

namespace graphtest {

namespace {

// The sum wraps at 256: index 9 at offset 4 gives 283, stored as 27.
BYTE PatternByte(int index, LONG offset) { return static_cast<BYTE>((index * 31 + offset) & 0xff); }

}  // namespace

void FillIndexedFrame(BYTE* data, int index) {
    memcpy(data, &index, sizeof index);
    for (LONG i = sizeof index; i < kIndexedFrameBytes; ++i)
        data[i] = PatternByte(index, i);
}

int IndexOfFrame(const BYTE* data) {
    int index;
    memcpy(&index, data, sizeof index);
    return index;
}

bool IsIndexedFrame(const BYTE* data, LONG length, int index) {
    // The length is compared first, so a short buffer is refused before its index is read.
    if (length != kIndexedFrameBytes || IndexOfFrame(data) != index)
        return false;
    for (LONG i = sizeof index; i < kIndexedFrameBytes; ++i) {
        if (data[i] != PatternByte(index, i))
            return false;
    }
    return true;
}

CMediaType IndexedFrameType(REFERENCE_TIME frameDuration, const GUID& subtype) {
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetSampleSize(kIndexedFrameBytes);
    type.SetTemporalCompression(FALSE);
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = frameDuration;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = kIndexedFrameBytes;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

Namer IndexedFrameNamer() {
    return [](const BYTE* data, const Layout&, Sample* sample) {
        // A sample under 4 bytes cannot hold an index and gets -1.
        sample->index = sample->length >= 4 ? IndexOfFrame(data) : -1;
        sample->intact = IsIndexedFrame(data, sample->length, sample->index);
    };
}

}  // namespace graphtest
