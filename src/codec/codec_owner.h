// What a codec object may ask of the filter that owns it. The filter bases
// implement it over their output pin; tests implement it with fakes. This keeps
// the codec layer free of DirectShow base-class headers.
#pragma once

#include "codec/output_samples_provider.h"
#include "platform/sdk.h"

class ICodecOwner {
public:
    // False when the filter has no output pin to deliver on.
    virtual bool HasOutputPin() = 0;

    // A sample from the output pin's allocator (IMemAllocator::GetBuffer). On
    // success the caller owns one reference and releases it after delivery.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) = 0;

    // Delivers `sample` downstream on the output pin; the caller keeps its reference.
    virtual HRESULT Deliver(IMediaSample* sample) = 0;

    // QueryInterface on the filter for IVantorOutputSamplesProvider. On success
    // the caller owns the reference; E_NOINTERFACE when the filter has none.
    virtual HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) = 0;

protected:
    ~ICodecOwner() = default;
};
