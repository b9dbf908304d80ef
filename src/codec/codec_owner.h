// What a codec object may ask of the filter that owns it. The filter bases
// implement it over their output pin; tests implement it with fakes. This keeps
// the codec layer free of DirectShow base-class headers.
#pragma once

#include "codec/caption_pair.h"
#include "codec/media_type_list.h"
#include "codec/output_samples_provider.h"
#include "platform/sdk.h"

#include <cstddef>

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

    // The next pictures have another size or aspect than the output type says
    // (the codec object has delivered every picture of the old one): `input`
    // describes the stream from now on, `proposals` are the output types for
    // it, best first. S_OK: downstream took one, which the owner has made the
    // codec object's output type (SetMediaType), and the owner's buffers hold
    // its pictures; S_FALSE: a stop or a flush is under way, nothing more of
    // this sample is wanted; VFW_E_CHANGING_FORMAT: downstream took none, and
    // nothing more may be delivered. Both arguments stay the caller's.
    virtual HRESULT RenegotiateOutput(const AM_MEDIA_TYPE& input, const CMediaTypeList& proposals) = 0;

    // The closed-caption byte pairs of the picture that goes out next (the
    // sample that Deliver receives next, or the caller's sample that Transform
    // fills), in the order the stream sent them: called for every picture,
    // with `count` 0 for one without captions, before it leaves. The pairs
    // stay the caller's. An owner without a caption output ignores them.
    virtual void TakePictureCaptions(const vantor::CaptionPair* pairs, size_t count) {
        (void)pairs;
        (void)count;
    }

protected:
    ~ICodecOwner() = default;
};
