/*
 * Passes the first two bytes of each caption sample, with its start time, to the caller's
 * SccWriter and counts the pairs taken. CheckMediaType restricts the connection to byte pairs,
 * which is why DoRenderSample can read the data without looking at the type again.
 */
#include "caption_sink.h"

#include <new>

namespace vantor::tool {

namespace {

// {3C7B52E1-9A04-4D6F-8B2E-5F19A0C7D463}
const CLSID kCaptionSinkClsid = {0x3c7b52e1, 0x9a04, 0x4d6f, {0x8b, 0x2e, 0x5f, 0x19, 0xa0, 0xc7, 0xd4, 0x63}};

}  // namespace

CCaptionSink::CCaptionSink(SccWriter* writer)
    : CBaseSink(L"vantor caption sink", nullptr, kCaptionSinkClsid), writer_(writer) {}

CCaptionSink* CCaptionSink::Create(SccWriter* writer) {
    auto* sink = new (std::nothrow) CCaptionSink(writer);
    if (sink)
        sink->NonDelegatingAddRef();
    return sink;
}

HRESULT CCaptionSink::CheckMediaType(const CMediaType* type) {
    if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_AUXLine21Data) ||
        !IsEqualGUID(type->subtype, MEDIASUBTYPE_Line21_BytePair))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// The streaming thread alone calls this (under the receive lock), so the
// writer needs no lock of its own.
HRESULT CCaptionSink::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    // An unusable sample is skipped with success, so it does not end the stream. The stop time is
    // fetched only because GetTime returns both.
    if (FAILED(sample->GetPointer(&data)) || sample->GetActualDataLength() < 2 ||
        FAILED(sample->GetTime(&start, &stop)))
        return S_OK;
    try {
        writer_->AddPair(start, data[0], data[1]);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ++pairs_;
    return S_OK;
}

}  // namespace vantor::tool
