// CCaptionOutputPin: the decoder filter's closed-caption output (id "CC", name
// "~CC" so that graph builders do not render it unasked). One 2-byte
// sample per delivered picture, carrying the picture's field-1 EIA/CEA-608
// byte pair (parity bits as the stream sent them), or the null pair 0x80 0x80
// when the picture has none, with the picture's times and discontinuity.
// Field-2 pairs (CC3, CC4, XDS) are dropped: a byte-pair sample names no field,
// and the Line 21 decoder reads field 1. A picture with several field-1 pairs
// (a repeated first field) gets one sample per pair, its interval shared
// among them.
//
// The pin is optional: while unconnected it takes nothing and delivers
// nothing, and the video path never waits for it or hears of its failures.
//
// Delivery goes through a queue of the pin's own (CDeliveryQueue), since the
// caption consumer may block: a renderer holds a sample while paused, and if
// the streaming thread waited for it the video renderer would never get the
// picture it needs to finish pausing. The buffers are taken without waiting:
// when none is free (the consumer has held up two seconds of pictures), that
// caption is dropped, counted, and the next one delivered is marked
// discontinuous. Captions lost while a caption renderer blocks in pause are
// the price of never stalling the pictures. A consumer whose
// ReceiveCanBlock answers S_FALSE (a file writer) is delivered to directly on
// the streaming thread, waiting for buffers, so it gets every caption.
//
// Threads: HoldPictureCaptions, DeliverHeld and DiscardHeld run on the
// streaming thread under the filter's receive lock (EndFlush discards under
// it too); connection and state calls run under the filter lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "codec/caption_pair.h"
#include "platform/dshow/delivery_queue.h"
#include "platform/dshow/output_pin.h"

class CCaptionOutputPin : public CBaseOutputPin {
public:
    // `videoInput` is the filter's input pin: the type is offered, and a
    // connection taken, only while it is connected.
    CCaptionOutputPin(CBaseFilter* filter, CCritSec* lock, CBasePin* videoInput, HRESULT* result);

    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // E_UNEXPECTED while the input pin is unconnected.
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // The queue runs while the pin is active.
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Through the queue while it runs, else straight downstream.
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The pairs of the picture that leaves next replace any held (they stay
    // the caller's); only field-1 pairs are kept.
    void HoldPictureCaptions(const vantor::CaptionPair* pairs, size_t count);
    // Sends the held pairs (or the null pair) stamped start..stop, then holds
    // none. Does nothing while unconnected.
    void DeliverHeld(REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity);
    void DiscardHeld();
    // Caption samples dropped for want of a free buffer, since the pin was made.
    uint64_t DroppedSamples() const { return dropped_; }

    static constexpr uint8_t kNullByte = 0x80;  // 608 null with its odd parity bit

private:
    HRESULT DeliverPair(const uint8_t bytes[2], REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity);

    CBasePin* videoInput_;
    CDeliveryQueue queue_;
    std::atomic<uint64_t> dropped_{0};
    bool gapPending_ = false;  // a caption was dropped since the last one queued
    bool direct_ = false;      // the consumer never blocks: no queue (set in Active)
    std::array<std::array<uint8_t, 2>, vantor::kMaxPictureCaptions> held_{};
    size_t heldCount_ = 0;
};
