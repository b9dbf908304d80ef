// CBaseInputPin: an input pin that takes samples through IMemInputPin.
#pragma once

#include "platform/dshow/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // IMemInputPin, then CBasePin's interfaces.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IMemInputPin
    // The notified allocator, or a memory allocator of our own made on demand.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // Checks that we stream (stopped: VFW_E_WRONG_STATE, flushing: S_FALSE),
    // reads the sample's properties into SampleProps and checks a type that
    // the sample carries. Needs no NotifyAllocator: everything is read from
    // the sample. Derived pins call it first and then do the work.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    // S_OK when a downstream filter's Receive may block (or there is none).
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    // IPin
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // IQualityControl: input pins take no quality messages.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    // Sends `quality` to the sink set with SetSink, else to the upstream pin.
    HRESULT PassNotify(Quality& quality);

    HRESULT BreakConnect() override;
    // Decommits the allocator, if one was ever notified or made.
    HRESULT Inactive() override;

    BOOL IsReadOnly() { return m_bReadOnly; }
    BOOL IsFlushing() { return m_bFlushing; }
    // S_OK while samples may be taken; S_FALSE while flushing; errors otherwise.
    virtual HRESULT CheckStreaming();

    // The properties of the sample in Receive, valid until Receive returns.
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    // The parts of Receive, for pins that take their own receive lock and must
    // check a sample-borne type before it (the check may want the filter lock,
    // which a stopping thread holds while it waits for the receive lock).
    // CheckSampleType refuses (and reports EC_ERRORABORT) a type the pin does
    // not accept; ReadSampleProperties fills SampleProps.
    HRESULT CheckSampleType(IMediaSample* sample);
    HRESULT ReadSampleProperties(IMediaSample* sample);

    IMemAllocator* m_pAllocator = nullptr;  // referenced
    BOOL m_bReadOnly = FALSE;
    BOOL m_bFlushing = FALSE;
    AM_SAMPLE2_PROPERTIES m_SampleProps{};

private:
    CMediaType sampleType_;  // what SampleProps().pMediaType points at when read through IMediaSample
};
