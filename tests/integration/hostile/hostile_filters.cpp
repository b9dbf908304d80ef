/*
 * Plays the neighbours of a filter under test: a source that pushes scripted samples into it, and
 * an allocator that gives it output buffers smaller than asked for, or none. Both use
 * ScriptSample, whose bytes sit in guarded memory and whose lengths, times and type are reported
 * as the script states them. PushSource makes a sample, delivers it and drops its own reference;
 * LyingAllocator makes one for each successful GetBuffer and learns of its end through a shared
 * counter. That counter belongs to the allocator, which must therefore outlive its samples.
 */
#include "hostile_filters.h"

#include <cstring>
#include <new>

#include "codec/media_type_functions.h"
#include "support/progress.h"

namespace hostile {

namespace {

const CLSID kPushSourceClsid = {0x3f1d7a52, 0x9e04, 0x4b6c, {0x8a, 0x17, 0x52, 0xc4, 0x0b, 0x9e, 0x61, 0x2d}};

// Goes up in the constructor and down in the destructor, so a value above zero after a run means
// someone still holds a sample.
std::atomic<long> g_samplesAlive{0};

// A copy that keeps the type's lies: cbFormat as stated, a block only where
// the original has one (a missing block stays missing).
AM_MEDIA_TYPE* CopyAsItIs(const AM_MEDIA_TYPE& type) {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return nullptr;
    *copy = type;
    // The struct copy above took over both pointers without owning them. pUnk is dropped as no
    // reference was added, and pbFormat stays null unless a block of its own is allocated.
    copy->pUnk = nullptr;
    copy->pbFormat = nullptr;
    if (type.pbFormat && type.cbFormat) {
        copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.cbFormat));
        if (!copy->pbFormat) {
            CoTaskMemFree(copy);
            return nullptr;
        }
        // Trusts cbFormat, so a type that has a block must really hold that many bytes.
        std::memcpy(copy->pbFormat, type.pbFormat, type.cbFormat);
    }
    return copy;
}

}  // namespace

// --- ScriptSample ---

ScriptSample::ScriptSample(const SampleScript& script, std::atomic<long>* releaseTo)
    : buffer_(script.bufferSize < 0 ? script.bytes.size() : static_cast<size_t>(script.bufferSize)),
      size_(static_cast<LONG>(buffer_.Size())),
      actual_(script.actualLength < 0 ? static_cast<LONG>(script.bytes.size()) : script.actualLength),
      timed_(script.timed),
      sync_(script.sync),
      preroll_(script.preroll),
      discontinuity_(script.discontinuity),
      start_(script.start),
      stop_(script.stop),
      carried_(script.type),
      releaseTo_(releaseTo) {
    // Copies what fits: 100 bytes into a buffer of 50 leave 50, while a larger buffer keeps the
    // zeros GuardedBytes put there.
    if (buffer_.Data() && !script.bytes.empty())
        std::memcpy(buffer_.Data(), script.bytes.data(), std::min(script.bytes.size(), buffer_.Size()));
    ++g_samplesAlive;
}

ScriptSample::~ScriptSample() {
    --g_samplesAlive;
    if (releaseTo_)
        ++*releaseTo_;
}

// The caller owns the first reference and gives it up with Release, as Push does.
ScriptSample* ScriptSample::Create(const SampleScript& script, std::atomic<long>* releaseTo) {
    return new ScriptSample(script, releaseTo);
}

long ScriptSample::Alive() { return g_samplesAlive; }

// Offers no IMediaSample2, so a receiver has to ask for length, times and type through the single
// methods of IMediaSample.
HRESULT ScriptSample::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ScriptSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG ScriptSample::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT ScriptSample::GetPointer(BYTE** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_.Data();
    return S_OK;
}

// Hands the times out as they are, even with the stop before the start.
HRESULT ScriptSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start || !stop)
        return E_POINTER;
    if (!timed_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *stop = stop_;
    return S_OK;
}

// A null start makes the sample untimed. With a start but no stop, the sample lasts one unit: a
// start of 500 gives a stop of 501.
HRESULT ScriptSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    timed_ = start != nullptr;
    if (start)
        start_ = *start;
    stop_ = stop ? *stop : start_ + 1;
    return S_OK;
}

HRESULT ScriptSample::SetSyncPoint(BOOL value) {
    sync_ = value != FALSE;
    return S_OK;
}

HRESULT ScriptSample::SetPreroll(BOOL value) {
    preroll_ = value != FALSE;
    return S_OK;
}

HRESULT ScriptSample::SetActualDataLength(LONG length) {
    // Limits only callers of this method. A length from the script goes into actual_ unchecked in
    // the constructor, which is how a sample can claim more than its buffer holds.
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

// S_FALSE with a null pointer means the sample carries no type of its own. A type set through
// SetMediaType wins over the scripted one; the caller frees the copy it gets.
HRESULT ScriptSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    const AM_MEDIA_TYPE* source = typed_ ? &set_ : carried_;
    if (!source)
        return S_FALSE;
    *type = CopyAsItIs(*source);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT ScriptSample::SetMediaType(AM_MEDIA_TYPE* type) {
    // Setting any type, even null, drops the scripted one for good, so after a null GetMediaType
    // answers S_FALSE.
    carried_ = nullptr;
    typed_ = type != nullptr;
    if (type)
        return set_.Set(*type);
    set_.InitMediaType();
    return S_OK;
}

HRESULT ScriptSample::SetDiscontinuity(BOOL value) {
    discontinuity_ = value != FALSE;
    return S_OK;
}

HRESULT ScriptSample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }

HRESULT ScriptSample::SetMediaTime(LONGLONG*, LONGLONG*) { return S_OK; }

// --- PushSource ---

class PushPin : public CBaseOutputPin {
public:
    // Keeps just the pointer, so the type must live as long as the pin.
    PushPin(PushSource* filter, CCritSec* lock, HRESULT* result, const AM_MEDIA_TYPE* type)
        : CBaseOutputPin(L"push pin", filter, lock, result, L"Out"), type_(type) {}

    // The offered type goes to the peer as it is, never through a copy that
    // would mend it.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE*) override {
        if (!receivePin)
            return E_POINTER;
        CAutoLock lock(m_pLock);
        if (m_Connected)
            return VFW_E_ALREADY_CONNECTED;
        HRESULT hr = CheckConnect(receivePin);
        // Offers the one scripted type directly instead of negotiating over a list, so the peer's
        // own answer reaches the test.
        if (SUCCEEDED(hr))
            hr = receivePin->ReceiveConnection(this, type_);
        if (FAILED(hr)) {
            BreakConnect();
            return hr;
        }
        // m_Connected is a plain pointer whose reference the base class releases on disconnect, so
        // it has to be added by hand.
        receivePin->AddRef();
        m_Connected = receivePin;
        m_mt.Set(*type_);
        hr = CompleteConnect(receivePin);
        if (FAILED(hr)) {
            // The peer has considered itself connected since ReceiveConnection succeeded, so both
            // ends must be undone or it would keep pointing at this pin.
            receivePin->Disconnect();
            CBasePin::DisconnectInternal();
        }
        return hr;
    }

    // Accepts everything, so that a refusal can come only from the peer.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        return type->Set(*type_);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // A token request that lets the allocator be agreed on. Push delivers samples with memory
        // of their own and takes no buffer from it.
        request->cBuffers = 1;
        request->cbBuffer = 4096;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }

private:
    const AM_MEDIA_TYPE* type_;
};

PushSource::PushSource(const AM_MEDIA_TYPE* type) : CBaseFilter(L"push source", nullptr, &lock_, kPushSourceClsid) {
    HRESULT hr = S_OK;
    pin_ = new PushPin(this, &lock_, &hr, type);
}

PushSource::~PushSource() { delete pin_; }

PushSource* PushSource::Create(const AM_MEDIA_TYPE* type) {
    auto* source = new PushSource(type);
    // Base class objects start with a count of zero; this gives the caller the one reference it
    // must release.
    source->NonDelegatingAddRef();
    return source;
}

IPin* PushSource::Pin() { return pin_; }

CBasePin* PushSource::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

// Returns what the peer's Receive answered. A peer that wants the sample after that must have
// added its own reference, since this one is released here.
HRESULT PushSource::Push(const SampleScript& script) {
    graphtest::NoteActivity();
    ScriptSample* sample = ScriptSample::Create(script);
    HRESULT hr = pin_->Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT PushSource::EndStream() { return pin_->DeliverEndOfStream(); }

// --- LyingAllocator ---

LyingAllocator* LyingAllocator::Create(AllocatorLie lie, LONG shortBy) { return new LyingAllocator(lie, shortBy); }

HRESULT LyingAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG LyingAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG LyingAllocator::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// Asked for 1000 bytes with shortBy 1, it keeps 999; ShortAndSays reports 999, the other lies
// report 1000. A shortBy at or above the request leaves one byte. GetProperties answers with the
// size really kept.
HRESULT LyingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    properties_ = *request;
    properties_.cbAlign = request->cbAlign < 1 ? 1 : request->cbAlign;
    properties_.cbBuffer = request->cbBuffer > shortBy_ ? request->cbBuffer - shortBy_ : 1;
    *actual = properties_;
    if (lie_ != AllocatorLie::ShortAndSays)
        actual->cbBuffer = request->cbBuffer;
    return S_OK;
}

HRESULT LyingAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (!properties)
        return E_POINTER;
    *properties = properties_;
    return S_OK;
}

HRESULT LyingAllocator::Commit() {
    committed_ = true;
    return S_OK;
}

// Only stops new buffers. Samples already handed out stay usable, as each owns its memory.
HRESULT LyingAllocator::Decommit() {
    committed_ = false;
    return S_OK;
}

HRESULT LyingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    // Counted before any refusal, so failed requests count too.
    ++asked_;
    if (!committed_)
        return VFW_E_NOT_COMMITTED;
    if (lie_ == AllocatorLie::NoBuffers)
        return E_OUTOFMEMORY;
    // A new sample each time, so cBuffers sets no limit and the call never waits. The script has
    // no bytes: the buffer starts zeroed, with its full size as the stated length.
    SampleScript script;
    script.bufferSize = properties_.cbBuffer;
    script.actualLength = properties_.cbBuffer;
    script.sync = false;
    *sample = ScriptSample::Create(script, &returned_);
    ++handedOut_;
    return S_OK;
}

// Nothing to take back, because a sample deletes itself on its last Release and counts itself as
// returned there.
HRESULT LyingAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }

}  // namespace hostile
