/*
 * A DirectShow sink filter that accepts video of one subtype and passes its samples to a
 * PictureOutput. CheckMediaType decides which types may connect, and DoRenderSample then handles
 * one sample per call. The first write failure is kept in writeError_ under errorLock_, so that
 * another thread can ask for the reason through WriteError; the picture count is atomic so that it
 * too can be read from outside.
 */
#include "picture_sink.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "output_type_text.h"

namespace vantor::tool {

namespace {

// {6F1E0C9A-3B2D-4E71-9A54-2C8D7B1F0E02}
const CLSID kPictureSinkClsid = {0x6f1e0c9a, 0x3b2d, 0x4e71, {0x9a, 0x54, 0x2c, 0x8d, 0x7b, 0x1f, 0x0e, 0x02}};

// The size is checked before each cast, as a block shorter than its structure would be read past
// the end. Null means there is no block, it is too short, or its format type is another one.
const BITMAPINFOHEADER* BitmapOf(const AM_MEDIA_TYPE& type) {
    if (!type.pbFormat)
        return nullptr;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    return nullptr;
}

}  // namespace

CPictureSink::CPictureSink(const GUID& subtype, PictureOutput* output, uint32_t width, uint32_t height)
    : CBaseSink(L"vantor picture sink", nullptr, kPictureSinkClsid),
      subtype_(subtype),
      output_(output),
      width_(width),
      height_(height) {}

CPictureSink* CPictureSink::Create(const GUID& subtype, PictureOutput* output, uint32_t width, uint32_t height) {
    CPictureSink* sink = new (std::nothrow) CPictureSink(subtype, output, width, height);
    if (!sink)
        return nullptr;
    // Takes the reference the caller will own. If there is no pin, the release below gives it
    // back, so the filter is not leaked.
    sink->NonDelegatingAddRef();
    if (!sink->InputPin()) {
        sink->NonDelegatingRelease();
        return nullptr;
    }
    return sink;
}

HRESULT CPictureSink::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    // S_FALSE refuses the type but still passes SUCCEEDED, so a caller has to compare with S_OK.
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) || !IsEqualGUID(type->subtype, subtype_))
        return S_FALSE;
    // biHeight is negative for a top-down bitmap, so only its magnitude is compared: -480 passes
    // for a height of 480. A width_ of 0 turns off both size checks.
    const BITMAPINFOHEADER* bitmap = BitmapOf(*type);
    if (!bitmap)
        return S_FALSE;
    // The writers lay pictures out at the stream's own width, without padding.
    if (width_ != 0 && (static_cast<uint32_t>(bitmap->biWidth) != width_ ||
                        static_cast<uint32_t>(std::abs(bitmap->biHeight)) != height_))
        return S_FALSE;
    return S_OK;
}

HRESULT CPictureSink::DoRenderSample(IMediaSample* sample) {
    if (reportTypeChanges_) {
        AM_MEDIA_TYPE* carried = nullptr;
        // S_OK means the sample carries a type of its own. That type is a copy the receiver must
        // free, hence DeleteMediaType.
        if (sample->GetMediaType(&carried) == S_OK && carried) {
            std::fprintf(stderr, "vantor: output type from picture %llu on: %s\n",
                         static_cast<unsigned long long>(pictures_.load()), DescribeOutputType(*carried).c_str());
            DeleteMediaType(carried);
        }
    }
    if (output_) {
        std::string error;
        if (!output_->Write(sample, &error)) {
            CAutoLock lock(&errorLock_);
            // Keeps the original cause from being replaced by a later failure.
            if (writeError_.empty())
                writeError_ = error;
            return E_FAIL;
        }
    }
    // Raised only after a successful write, so during the call it is the zero-based index of the
    // current picture, as the type message prints it.
    ++pictures_;
    return S_OK;
}

std::string CPictureSink::WriteError() {
    CAutoLock lock(&errorLock_);
    // The copy is made while the lock is held, so a write error stored later cannot change what
    // the caller got.
    return writeError_;
}

}  // namespace vantor::tool
