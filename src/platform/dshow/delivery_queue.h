// CDeliveryQueue: a worker thread of an output pin's own that passes the
// pin's samples, ends of stream and new segments downstream, in the order
// given, so that the thread making them never waits for a downstream
// Receive. A filter with several output streams on one streaming thread
// needs one for each secondary stream: a consumer that blocks (a renderer
// holding its sample while paused) must not hold up the other streams, whose
// renderers the graph waits for to finish pausing.
//
// A flush does not wait in line: BeginFlush drops what is queued and goes
// downstream at once, from the caller's thread, so that a Receive blocked
// there returns; EndFlush goes downstream once the worker holds nothing, so
// that nothing from before the flush follows it.
//
// Start when the pin goes active, Stop when it goes inactive. Stop drops
// what is queued and joins the worker, which may be inside a downstream call:
// that returns once downstream stops, and the graph stops filters from the
// renderers upstream, so downstream has stopped before we are.
#pragma once

#include <deque>

#include "platform/sdk.h"

class CDeliveryQueue {
public:
    CDeliveryQueue();
    ~CDeliveryQueue();
    CDeliveryQueue(const CDeliveryQueue&) = delete;
    CDeliveryQueue& operator=(const CDeliveryQueue&) = delete;

    // `peer` (flushes, segments, end of stream) and `input` (samples) are the
    // connected pin's; both are referenced until Stop.
    HRESULT Start(IPin* peer, IMemInputPin* input);
    void Stop();

    // The queue takes its own reference on `sample`. VFW_E_WRONG_STATE when
    // not started (nothing is queued), S_FALSE while flushing (dropped).
    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // VFW_E_WRONG_STATE when not started: the caller passes it on itself.
    HRESULT BeginFlush();
    HRESULT EndFlush();

private:
    enum class Kind { Sample, EndOfStream, Segment };
    struct Item {
        Kind kind = Kind::Sample;
        IMediaSample* sample = nullptr;  // referenced
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 1.0;
    };

    HRESULT Push(const Item& item);
    void DropQueued();
    static DWORD WINAPI ThreadEntry(void* self);
    void Work();
    void DeliverItem(const Item& item);

    SRWLOCK lock_;
    CONDITION_VARIABLE changed_;  // an item queued, one delivered, or a stop
    std::deque<Item> items_;
    bool running_ = false;
    bool stopping_ = false;
    bool flushing_ = false;
    bool delivering_ = false;  // the worker holds an item taken off the queue
    HANDLE thread_ = nullptr;
    IPin* peer_ = nullptr;
    IMemInputPin* input_ = nullptr;
};
