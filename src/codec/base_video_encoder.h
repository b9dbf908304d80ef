// The abstract encoder codec object: what an encoder filter forwards its
// transform-filter work to. Calls are serialised by the owning filter.
#pragma once

#include <string>

#include "codec/codec_owner_link.h"
#include "codec/media_type_list.h"
#include "platform/sdk.h"

class CVantorBaseVideoEncoder {
public:
    CVantorBaseVideoEncoder(const GUID& id, const char* name, const char* description, ICodecOwner* owner);
    CVantorBaseVideoEncoder(const CVantorBaseVideoEncoder&) = delete;
    CVantorBaseVideoEncoder& operator=(const CVantorBaseVideoEncoder&) = delete;

    // Operations in the order of the codec-object table.
    virtual ~CVantorBaseVideoEncoder();
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // A deep copy of `mediaTypes` entry `position`; the caller owns it.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) = 0;
    // `inputProperties` is null when the sample offers no usable
    // AM_SAMPLE2_PROPERTIES. The codec object sets the output's length, times,
    // sync point and discontinuity itself. Samples stay the caller's.
    virtual HRESULT Transform(IMediaSample* input, const AM_SAMPLE2_PROPERTIES* inputProperties,
                              IMediaSample* output) = 0;
    virtual HRESULT StartStreaming() = 0;
    virtual HRESULT StopStreaming() = 0;
    virtual HRESULT ReservedOperation1(void* argument);
    virtual HRESULT ReservedOperation2(void* first, void* second);
    // At end of stream: codes and delivers (through the owner link) every frame
    // the codec object still holds, and ends the stream with a sequence end.
    // The first failure to code or deliver one is the answer; what it still
    // held is dropped.
    virtual HRESULT EndOfStream();
    // After a flush: the frames it holds are dropped and the next frame starts
    // a new stream.
    virtual HRESULT EndFlush();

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
