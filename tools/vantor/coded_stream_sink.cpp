/*
 * Accepts one kind of MPEG video, chosen when the sink is made, and passes each sample on to the
 * CodedOutput. A failed write stops the sample with E_FAIL and leaves its message for WriteError,
 * while the counters grow only after a successful write.
 */
#include "coded_stream_sink.h"

#include <new>

namespace vantor::tool {

namespace {

// {6F1E0C9A-3B2D-4E71-9A54-2C8D7B1F0E04}
const CLSID kCodedStreamSinkClsid = {0x6f1e0c9a, 0x3b2d, 0x4e71, {0x9a, 0x54, 0x2c, 0x8d, 0x7b, 0x1f, 0x0e, 0x04}};

}  // namespace

CCodedStreamSink::CCodedStreamSink(UMC::StreamType stream, CodedOutput* output)
    : CBaseSink(L"vantor coded stream sink", nullptr, kCodedStreamSinkClsid), stream_(stream), output_(output) {}

CCodedStreamSink* CCodedStreamSink::Create(UMC::StreamType stream, CodedOutput* output) {
    CCodedStreamSink* sink = new (std::nothrow) CCodedStreamSink(stream, output);
    if (!sink)
        return nullptr;
    sink->NonDelegatingAddRef();
    // A sink without its input pin could not be connected. Releasing the reference just taken
    // gives the object up again.
    if (!sink->InputPin()) {
        sink->NonDelegatingRelease();
        return nullptr;
    }
    return sink;
}

HRESULT CCodedStreamSink::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    const bool mpeg1 = stream_ == UMC::StreamType::Mpeg1;
    const GUID& subtype = mpeg1 ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG2_VIDEO;
    const GUID& format = mpeg1 ? FORMAT_MPEGVideo : FORMAT_MPEG2Video;
    return IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, subtype) &&
                   IsEqualGUID(type->formattype, format)
               ? S_OK
               : S_FALSE;
}

HRESULT CCodedStreamSink::DoRenderSample(IMediaSample* sample) {
    std::string error;
    if (!output_->Write(sample, &error)) {
        // The lock is there because WriteError may read the string from another thread. Only the
        // first message is kept, as later failures may merely follow from it.
        CAutoLock lock(&errorLock_);
        if (writeError_.empty())
            writeError_ = error;
        return E_FAIL;
    }
    ++samples_;
    bytes_ += static_cast<uint64_t>(sample->GetActualDataLength());
    return S_OK;
}

std::string CCodedStreamSink::WriteError() {
    CAutoLock lock(&errorLock_);
    return writeError_;
}

}  // namespace vantor::tool
