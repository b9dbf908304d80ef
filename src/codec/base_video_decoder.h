// The abstract decoder codec object: what a decoder filter forwards its
// transform-filter work to. It knows media types, samples and allocators, never
// pins or graphs. Calls are serialised by the owning filter; no locks here.
#pragma once

#include <string>

#include "codec/codec_owner_link.h"
#include "codec/media_type_list.h"
#include "platform/sdk.h"

class CVantorBaseVideoDecoder {
public:
    // Every decoder codec object is the MPEG-1/2 decoder: the identity is fixed here.
    explicit CVantorBaseVideoDecoder(ICodecOwner* owner);
    CVantorBaseVideoDecoder(const CVantorBaseVideoDecoder&) = delete;
    CVantorBaseVideoDecoder& operator=(const CVantorBaseVideoDecoder&) = delete;

    // Operations in the order of the codec-object table; each mirrors the
    // transform-filter method of the same name.
    virtual ~CVantorBaseVideoDecoder();
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // A deep copy of `mediaTypes` entry `position`; the caller owns it.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) = 0;
    // Input and output samples stay the caller's; neither is kept past the call.
    virtual HRESULT Transform(IMediaSample* input, IMediaSample* output) = 0;
    virtual HRESULT StartStreaming() = 0;
    virtual HRESULT StopStreaming() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT ReservedOperation1(void* argument);
    virtual HRESULT ReservedOperation2(void* first, void* second);

    const std::string& CodecName() const { return codecName; }
    const std::string& CodecDescription() const { return codecDescription; }
    const GUID& CodecId() const { return codecId; }
    const CMediaTypeList& MediaTypes() const { return mediaTypes; }
    CCodecOwnerLink& OwnerLink() { return ownerLink; }

protected:
    std::string codecName;
    std::string codecDescription;
    GUID codecId;
    CMediaTypeList mediaTypes;
    CCodecOwnerLink ownerLink;
};
