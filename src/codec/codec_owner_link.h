// A codec object's non-owning link to the filter that owns it (`ownerLink`).
#pragma once

#include <string>

#include "codec/codec_owner.h"

class CCodecOwnerLink {
public:
    // `owner` may be null (a codec object used on its own); it is not owned.
    explicit CCodecOwnerLink(ICodecOwner* owner);

    ICodecOwner* OwnerFilter() const { return ownerFilter_; }
    // The owner's run-time class name ("class CVantorMpeg12Decoder"), "_" for none.
    const std::string& OwnerClassName() const { return ownerClassName_; }

    // A delivery buffer from the owner's output pin, asked with the allocator's
    // AM_GBF_ `flags`; E_POINTER without an owner or output pin. On success the
    // caller owns the sample's reference.
    HRESULT GetDeliveryBuffer(IMediaSample** sample, DWORD flags = 0);

    // Stamps `sample` through the owner's IVantorOutputSamplesProvider (when it
    // has one) and delivers it on the owner's output pin. Never releases `sample`.
    HRESULT DeliverSample(IMediaSample* sample);

private:
    ICodecOwner* ownerFilter_;
    std::string ownerClassName_;
};
