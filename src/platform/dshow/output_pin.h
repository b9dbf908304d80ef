// CBaseOutputPin: an output pin that delivers samples to a downstream
// IMemInputPin from an allocator it negotiates at connection time.
#pragma once

#include "platform/dshow/base_pin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // Takes the downstream pin's IMemInputPin.
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    // Negotiates the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* receivePin) override;

    // The downstream pin's allocator when it has one that takes our buffer
    // sizes, else a memory allocator of our own; notified to the downstream pin.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    // Sets the buffer count and size on `allocator` (SetProperties). `request`
    // holds the downstream pin's requirements, with cbAlign at least 1.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // A new memory allocator of our own (CMemoryAllocator).
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    // A sample from the negotiated allocator; E_NOINTERFACE without one. Its
    // actual length is whatever the last user left: set it before delivering.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    // Hands `sample` downstream (the caller keeps its reference).
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // While streaming, for an output type whose samples need more than the
    // buffers hold: the allocator is decommitted, negotiated again
    // (DecideAllocator: it keeps the allocator when that can take the new size,
    // else takes one that can, since an allocator refuses new properties while
    // any of its buffers is out) and committed. S_FALSE when the buffers hold
    // `bytes` already. On failure the old allocator is committed again.
    HRESULT GrowBuffers(LONG bytes);

    // The graph never commits the allocator: Active commits, Inactive decommits
    // (which also releases a streaming thread waiting in GetDeliveryBuffer).
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Calls that belong to input pins.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

protected:
    IMemAllocator* m_pAllocator = nullptr;  // referenced
    IMemInputPin* m_pInputPin = nullptr;    // the peer's, referenced
};

// Answers of a downstream Receive (or of our allocator) that need no report
// from the filter that delivers: the filters stop (the graph stops downstream
// first), or an input pin that refused the stream has reported it itself.
bool IsQuietDeliveryFailure(HRESULT hr);
