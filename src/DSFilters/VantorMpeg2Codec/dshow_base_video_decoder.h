// CVantorDShowBaseVideoDecoder: the transform-filter shell of the video
// decoders. It owns codec objects, forwards negotiation and streaming to the
// current one, and makes the output samples' times and flags itself: every
// picture is a sync point, never preroll, discontinuous after a start, a flush or
// an input discontinuity.
//
// The first picture after a streaming start or a sample-borne input format
// change settles the field order of an interlaced VIDEOINFOHEADER2 output type
// (the type only guessed it at connection): a type that names the other order
// is corrected, on that picture's sample and on the pin, if downstream accepts
// it; otherwise the type stays as it was.
//
// Locks. The filter lock (m_csFilter) serialises negotiation, state changes
// and the codec list; the receive lock (m_csReceive) is held while a sample is
// transformed and at end of stream. Stop holds the filter lock and then waits
// for the receive lock, so nothing under the receive lock waits for the filter
// lock: Transform, PrepareOutputSample and EndOfStream never take it. A
// sample-borne format change in Transform, and a layout that downstream asks
// for on a buffer (GetDeliveryBuffer), only *try* the filter lock and give the
// sample or the buffer up when a stop or a flush is under way (see TryFilterLock).
// The flush resets the codec object in EndFlush, under the receive lock, once
// the streaming thread has left Receive.
//
// A third pin, "CC" (index 2, after the base's input and output), sends each
// delivered picture's closed captions, stamped as the picture is (see
// caption_output_pin.h); flushes, segments and end of stream reach it as
// they reach the video pin.
#pragma once

#include <atomic>
#include <vector>

#include "caption_output_pin.h"
#include "codec/base_video_decoder.h"
#include "codec/codec_owner.h"
#include "codec/output_samples_provider.h"
#include "platform/dshow/transform_filter.h"
#include "time_stamp_tracker.h"

// {04AD00DC-D809-4AC4-A4BE-A75A2FF31A03}
inline constexpr CLSID CLSID_VantorMpeg2Decoder = {
    0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x03}};

class CVantorDShowBaseVideoDecoder : public CTransformFilter, public IVantorOutputSamplesProvider, public ICodecOwner {
public:
    CVantorDShowBaseVideoDecoder(const wchar_t* name, IUnknown* outer);
    ~CVantorDShowBaseVideoDecoder() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // Receive lock. A media sample goes to the codec object with no output
    // sample: a buffer is taken from downstream (GetDeliveryBuffer) only for a
    // picture that is ready, so the many small samples that complete none cost
    // downstream's allocator nothing. Other streams pass through as the base's.
    HRESULT Receive(IMediaSample* sample) override;
    // `output` may be null (what Receive passes): every picture then leaves
    // through GetDeliveryBuffer and Deliver, and the answer is S_FALSE.
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT AlterQuality(Quality quality) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // The caption pin goes inactive first: its delivery thread is joined
    // (the graph has stopped the caption consumer already, so a Receive
    // blocked there has returned) and its buffers decommitted.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    // In (0), Out (1) and CC (2).
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

    // Stamps a delivered picture: the tracker's next times, sync point, not
    // preroll, discontinuity when one is pending (or when the codec object
    // marked the picture itself: it follows a gap in the input bytes). The
    // picture's captions leave on the CC pin with the same times.
    HRESULT STDMETHODCALLTYPE PrepareOutputSample(IMediaSample* sample) override;

    // The list owns what is added: a failure destroys the object.
    HRESULT AddDecoder(CVantorBaseVideoDecoder* decoder);
    void RemoveAllDecoders();
    HRESULT SelectDecoder(REFGUID codecId);

    // What the codec objects may ask of their filter. A buffer from
    // GetDeliveryBuffer is laid out as downstream asks on it (a type it
    // carries); it is stamped in full by PrepareOutputSample before Deliver.
    bool HasOutputPin() override;
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) override;
    // Offers downstream the proposals in order (QueryAccept) and takes the
    // first it accepts: the codec object's output type, both pins' types, the
    // type the next delivered sample carries, buffers grown to hold it; the
    // next picture is discontinuous (output_renegotiation.cpp).
    HRESULT RenegotiateOutput(const AM_MEDIA_TYPE& input, const CMediaTypeList& proposals) override;
    // Held for the picture that PrepareOutputSample stamps next.
    void TakePictureCaptions(const vantor::CaptionPair* pairs, size_t count) override;

    const CDSFTimeStampTracker& TimeStamps() const { return m_timeStamps; }

protected:
    CVantorBaseVideoDecoder* m_pCurrentDecoder = nullptr;
    bool m_bDiscontinuityPending = false;
    std::vector<CVantorBaseVideoDecoder*> m_decoders;
    CDSFTimeStampTracker m_timeStamps;

private:
    HRESULT StampOutputSample(IMediaSample* sample);
    bool TryFilterLock();
    HRESULT ChangeInputFormat(const AM_MEDIA_TYPE& type);
    HRESULT ChangeOutputFormat(const AM_MEDIA_TYPE& type);
    HRESULT TakeRequestedLayout(IMediaSample* sample);
    void NameLayoutIfUnnamed();
    // `sampleFlags`: the video flags of the first picture's sample.
    HRESULT SettleFieldOrder(IMediaSample* sample, DWORD sampleFlags);
    // After a sample-borne input type: the output type goes on when it suits
    // the new pictures, else it is renegotiated (output_renegotiation.cpp).
    HRESULT FollowInputType(const CMediaType& input);
    // A type downstream may be asked to change to while streaming follows
    // `input` (CheckTransform for a sample-borne type).
    bool CanRenegotiateFor(const CMediaType* input, const CMediaType* output);
    HRESULT AdoptOutputType(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output);

    // Set while Stop runs, and from BeginFlush to the end of EndFlush, so that
    // Transform gives up waiting for the filter lock that those hold.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> flushing_{false};

    // An output layout that downstream asked for through a buffer whose
    // picture has not left yet; and one whose buffer went undelivered, which
    // the next picture delivered names.
    bool layoutUnnamed_ = false;
    bool announceOutputType_ = false;
    // Of the Receive under way: pictures delivered, and downstream's S_FALSE.
    int picturesDelivered_ = 0;
    bool downstreamDeclined_ = false;
    // The next picture delivered is held against the output type's field order.
    bool fieldOrderUnsettled_ = false;
    // Downstream took no type of a new format: nothing more goes out until
    // streaming starts again.
    bool outputRefused_ = false;

    CCaptionOutputPin* captionPin_ = nullptr;  // owned, made with the base's pins
};
