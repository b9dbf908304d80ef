// Small COM fakes for the unit tests: a reference-counted IUnknown, a media
// sample that behaves like the runtime's, and a codec owner that records calls.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "codec/base_video_decoder.h"
#include "codec/codec_owner.h"
#include "codec/media_type_functions.h"
#include "platform/sdk.h"

namespace test {

// An IUnknown whose reference count the test can read. It is never deleted by
// Release, so a count that drops below its start shows up as a number.
class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Starts at 1 for the creator, so a test whose calls balance reads 1 again at the end.
    std::atomic<long> references{1};
};

// A media sample over its own buffer, with the runtime allocator's rules: times
// unset until set, actual length bound by the size, flags off when fresh.
class FakeMediaSample : public IMediaSample2 {
public:
    // The whole buffer counts as data at first: a default sample reports 4096 from both GetSize
    // and GetActualDataLength.
    explicit FakeMediaSample(long size = 4096) : buffer(static_cast<size_t>(size), 0), actual(size) {}
    virtual ~FakeMediaSample() { DeleteMediaType(mediaType); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        // With offersSample2 off, the query for IMediaSample2 fails while IMediaSample still
        // succeeds, which drives callers onto their path for plain samples.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample) ||
            (IsEqualGUID(riid, IID_IMediaSample2) && offersSample2)) {
            *object = static_cast<IMediaSample2*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching 0 does not delete the sample, so its state stays readable; whoever created it must
    // delete it.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** data) override {
        if (!data)
            return E_POINTER;
        *data = buffer.data();
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(buffer.size()); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        // Without a start time the call fails and leaves both outputs alone. With a start but no
        // stop, the end is made up as start + 1, so a start of 1000 gives 1001 and
        // VFW_S_NO_STOP_TIME.
        if (!timeValid)
            return VFW_E_SAMPLE_TIME_NOT_SET;
        if (start)
            *start = timeStart;
        if (end)
            *end = stopValid ? timeStop : timeStart + 1;
        return stopValid ? S_OK : VFW_S_NO_STOP_TIME;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        timeValid = start != nullptr;
        // A stop time counts only together with a start. SetTime with a null start clears both
        // flags, even though a given end is still stored in timeStop.
        stopValid = start && end;
        if (start)
            timeStart = *start;
        if (end)
            timeStop = *end;
        return S_OK;
    }
    // S_FALSE is a success code too, so callers have to compare with S_OK; SUCCEEDED would be true
    // either way.
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return syncPoint ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override {
        syncPoint = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override {
        preroll = value != FALSE;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override {
        // The full size is allowed: a 4096-byte buffer takes lengths 0 to 4096, while 4097 fails
        // and keeps the old length.
        if (length < 0 || length > GetSize())
            return VFW_E_BUFFER_OVERFLOW;
        actual = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        // No type is reported as S_FALSE with a null pointer. Otherwise the caller gets its own
        // copy and has to free it.
        if (!mediaType)
            return S_FALSE;
        *type = CreateMediaType(mediaType);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override {
        DeleteMediaType(mediaType);
        // A copy is stored, so the caller keeps ownership of its structure; null clears the type.
        mediaType = type ? CreateMediaType(type) : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
        discontinuity = value != FALSE;
        return S_OK;
    }
    // Media times are not kept: SetMediaTime succeeds, yet GetMediaTime goes on answering that
    // none is set.
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
    // The runtime's rules: the first `size` bytes of the structure, whose cbData
    // says how many of them are meant.
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) override {
        if (!properties)
            return E_POINTER;
        AM_SAMPLE2_PROPERTIES p{};
        // A size of 8 yields cbData 8 and, after it, just the type-specific flags. A size beyond
        // the structure is cut to the structure, and the bytes after it are not written.
        p.cbData = size < sizeof p ? size : static_cast<DWORD>(sizeof p);
        p.dwTypeSpecificFlags = typeSpecificFlags;
        // The flags are rebuilt from the same fields that the single setters change, so both ways
        // of reading the sample agree.
        p.dwSampleFlags = (syncPoint ? AM_SAMPLE_SPLICEPOINT : 0) | (preroll ? AM_SAMPLE_PREROLL : 0) |
                          (discontinuity ? AM_SAMPLE_DATADISCONTINUITY : 0) | (timeValid ? AM_SAMPLE_TIMEVALID : 0) |
                          (stopValid ? AM_SAMPLE_STOPVALID : 0);
        p.lActual = actual;
        p.tStart = timeStart;
        p.tStop = timeStop;
        // This pointer is lent, unlike the copy from GetMediaType: the caller must not free it,
        // and the next SetMediaType ends its life.
        p.pMediaType = mediaType;
        p.pbBuffer = buffer.data();
        p.cbBuffer = GetSize();
        std::memcpy(properties, &p, p.cbData);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override {
        if (!properties)
            return E_POINTER;
        AM_SAMPLE2_PROPERTIES p{};
        // Unlike GetProperties, a partial structure is refused here, because every field below is
        // taken from it.
        if (size < sizeof p)
            return E_INVALIDARG;
        std::memcpy(&p, properties, sizeof p);
        // The buffer, its size and the media type cannot be changed this way. Pointers are
        // compared, not contents, so callers read the properties, alter them and write them back;
        // an equal type at another address is refused.
        if (p.cbData != sizeof p || p.pbBuffer != buffer.data() || p.cbBuffer != GetSize() || p.pMediaType != mediaType)
            return E_INVALIDARG;
        typeSpecificFlags = p.dwTypeSpecificFlags;
        syncPoint = (p.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
        preroll = (p.dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
        discontinuity = (p.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
        timeValid = (p.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
        stopValid = (p.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
        timeStart = p.tStart;
        timeStop = p.tStop;
        // The length goes through the same bound check as the setter. It comes last, so when
        // lActual is out of range the flags and times above are already stored.
        return SetActualDataLength(p.lActual);
    }

    // GetPointer and pbBuffer hand out the address of these bytes, so resizing the vector would
    // invalidate pointers that callers hold.
    std::vector<BYTE> buffer;
    LONG actual;
    bool timeValid = false, stopValid = false;
    REFERENCE_TIME timeStart = 0, timeStop = 0;
    bool syncPoint = false, preroll = false, discontinuity = false;
    DWORD typeSpecificFlags = 0;
    bool offersSample2 = true;
    // Owned by the sample: made by CreateMediaType, freed by SetMediaType or the destructor.
    AM_MEDIA_TYPE* mediaType = nullptr;
    std::atomic<long> references{1};
};

// The sample stamping a decoder filter offers its codec objects.
class FakeSamplesProvider : public IVantorOutputSamplesProvider {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IVantorOutputSamplesProvider)) {
            *object = static_cast<IVantorOutputSamplesProvider*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE PrepareOutputSample(IMediaSample* sample) override {
        // Recorded before the answer is looked at, so refused samples are listed too. No reference
        // is taken, so an entry is good for comparing, and for reading only while the sample
        // lives.
        prepared.push_back(sample);
        // The sync point is the visible mark of stamping; FakeCodecOwner::Deliver reads it into
        // deliveredWereStamped.
        if (SUCCEEDED(answer))
            sample->SetSyncPoint(TRUE);
        return answer;
    }

    HRESULT answer = S_OK;
    std::vector<IMediaSample*> prepared;
    std::atomic<long> references{1};
};

// An allocator that grants what it is asked, or less when told to.
class FakeAllocator : public IMemAllocator {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
            *object = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        if (!request || !actual)
            return E_POINTER;
        // Kept before any refusal, so a test can see what was requested even when answer is a
        // failure.
        asked = *request;
        // Any value but S_OK ends the call here, other success codes included, with the caller's
        // actual untouched.
        if (answer != S_OK)
            return answer;
        *actual = *request;
        // Zero means no limit. With maxBuffers 1, a request for 4 buffers is granted 1 and still
        // returns S_OK, so the caller has to read what it really got. A smaller request is not
        // raised.
        if (maxBuffers > 0 && actual->cBuffers > maxBuffers)
            actual->cBuffers = maxBuffers;
        if (maxBufferSize > 0 && actual->cbBuffer > maxBufferSize)
            actual->cbBuffer = maxBufferSize;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* p) override {
        if (!p)
            return E_POINTER;
        *p = asked;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Decommit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        // This fake only negotiates properties; it has no samples to give.
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return S_OK; }

    ALLOCATOR_PROPERTIES asked{};
    HRESULT answer = S_OK;
    LONG maxBuffers = 0;
    LONG maxBufferSize = 0;
    std::atomic<long> references{1};
};

// A filter as its codec objects see it.
class FakeCodecOwner : public ICodecOwner {
public:
    bool HasOutputPin() override { return hasOutputPin; }
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) override {
        if (!sample)
            return E_POINTER;
        *sample = nullptr;
        // Logged before bufferAnswer is applied, so a refused request leaves an entry as well.
        bufferFlags.push_back(flags);
        if (bufferAnswer != S_OK)
            return bufferAnswer;
        // The size is read at this moment, so a bufferSize raised by RenegotiateOutput applies to
        // later samples, not to those already out.
        auto* fresh = new FakeMediaSample(bufferSize);
        fresh->offersSample2 = samplesOfferSample2;
        handedOut.push_back(fresh);
        // The sample now has two references: the first stays with this object, the second goes to
        // the caller. Once the caller has released its own, the count reads 1.
        fresh->AddRef();
        *sample = fresh;
        return S_OK;
    }
    HRESULT Deliver(IMediaSample* sample) override {
        // No reference is taken; samples from GetDeliveryBuffer stay readable because handedOut
        // keeps them until this object is destroyed. The three vectors grow together, so one index
        // describes one delivery, even when deliverAnswer is a failure.
        delivered.push_back(sample);
        deliveredWereStamped.push_back(sample->IsSyncPoint() == S_OK);
        deliveredCaptions.push_back(TakeAnnouncedCaptions());
        return deliverAnswer;
    }
    void TakePictureCaptions(const vantor::CaptionPair* pairs, size_t count) override {
        // Set apart from the pairs, so that a call with count 0 differs from no call. A second
        // call before the next Deliver replaces the pairs of the first.
        announced.announced = true;
        announced.pairs.assign(pairs, pairs + count);
    }
    // What TakePictureCaptions said since the last picture left (announced
    // false when it was not called), and forgets it.
    struct Captions {
        bool announced = false;
        std::vector<vantor::CaptionPair> pairs;
    };
    Captions TakeAnnouncedCaptions() {
        Captions c = announced;
        // Without this reset, a picture with no announcement would be logged with the captions of
        // the one before.
        announced = Captions();
        return c;
    }
    HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // A null provider plays a filter that lacks the interface. Otherwise the caller gets a
        // counted reference to release.
        if (!provider)
            return E_NOINTERFACE;
        provider->AddRef();
        *out = provider;
        return S_OK;
    }
    // Takes proposal `acceptedProposal` (-1: none) as a filter would: the codec
    // object gets it as its output type. Keeps what the last call was told.
    HRESULT RenegotiateOutput(const AM_MEDIA_TYPE& input, const CMediaTypeList& proposals) override {
        ++renegotiations;
        // Cleared and filled before the decision, so the lists show the latest call even when it
        // is refused.
        toldInput.Clear();
        toldProposals.Clear();
        toldInput.Append(input);
        for (size_t i = 0; i < proposals.Count(); ++i)
            toldProposals.Append(proposals.At(i));
        // With two proposals, 0 and 1 can be taken; 2, a negative index or a missing codec refuses
        // the change.
        if (acceptedProposal < 0 || static_cast<size_t>(acceptedProposal) >= proposals.Count() || !codec)
            return VFW_E_CHANGING_FORMAT;
        const AM_MEDIA_TYPE& chosen = proposals.At(static_cast<size_t>(acceptedProposal));
        HRESULT hr = codec->SetMediaType(PINDIR_OUTPUT, &chosen);
        if (FAILED(hr))
            return hr;
        // The size only grows: from 4096, an lSampleSize of 6000 raises it to 6000, and a later
        // 3000 leaves it there. Samples handed out next then hold the new picture.
        if (static_cast<long>(chosen.lSampleSize) > bufferSize)
            bufferSize = static_cast<long>(chosen.lSampleSize);
        return S_OK;
    }
    // Deletes the samples whatever their count, so anything still holding one must let go before
    // this object is destroyed.
    ~FakeCodecOwner() {
        for (FakeMediaSample* s : handedOut)
            delete s;
    }

    bool hasOutputPin = true;
    HRESULT deliverAnswer = S_OK;
    HRESULT bufferAnswer = S_OK;
    long bufferSize = 4096;
    // Not owned: the test keeps it alive while codec objects may ask for it.
    FakeSamplesProvider* provider = nullptr;
    std::vector<IMediaSample*> delivered;
    std::vector<bool> deliveredWereStamped;
    std::vector<Captions> deliveredCaptions;  // what was announced before each Deliver
    Captions announced;
    std::vector<FakeMediaSample*> handedOut;
    std::vector<DWORD> bufferFlags;  // of every GetDeliveryBuffer call
    bool samplesOfferSample2 = true;
    // For RenegotiateOutput: the codec object to set the chosen type on, which
    // proposal to take, and what was asked.
    CVantorBaseVideoDecoder* codec = nullptr;
    int acceptedProposal = 0;
    // Counts refused calls as well.
    int renegotiations = 0;
    CMediaTypeList toldInput;  // one entry once asked
    CMediaTypeList toldProposals;
};

}  // namespace test
