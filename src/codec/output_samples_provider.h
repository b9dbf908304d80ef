// IVantorOutputSamplesProvider: the decoder filter's custom interface through
// which a codec object has a sample it delivers itself stamped like the ones the
// transform base delivers (times, sync point, preroll, discontinuity).
#pragma once

#include "platform/sdk.h"

// {740352FE-3C01-4792-A30D-1CCD16450229}
inline constexpr IID IID_IVantorOutputSamplesProvider = {
    0x740352fe, 0x3c01, 0x4792, {0xa3, 0x0d, 0x1c, 0xcd, 0x16, 0x45, 0x02, 0x29}};

struct IVantorOutputSamplesProvider : public IUnknown {
    // Stamps `sample`; the caller keeps its reference.
    virtual HRESULT STDMETHODCALLTYPE PrepareOutputSample(IMediaSample* sample) = 0;
};
