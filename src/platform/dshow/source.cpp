/*
 * Implements a push source: the filter keeps a list of its output pins, and each pin runs one
 * worker thread that takes a buffer, has the derived class fill it and delivers it downstream.
 * Active starts the worker and Inactive joins it, both under the filter lock; a seek on an active
 * pin does the same stop and start inside a flush. The segment (start, stop, rate) has a lock of
 * its own, so the worker can still read it while a caller that holds the filter lock waits for the
 * thread to end.
 */
#include "platform/dshow/source.h"

#include <evcode.h>

#include <algorithm>
#include <new>

// --- CSource ---

CSource::CSource(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

// Works from the back, so erasing a pin shifts no other element, and asks the vector afresh each
// time round, because RemovePin changes it during the delete.
CSource::~CSource() {
    // Each pin takes itself out of the list as it dies.
    while (!m_paStreams.empty())
        delete m_paStreams.back();
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= static_cast<int>(m_paStreams.size()))
        return nullptr;
    return m_paStreams[n];
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin) { return CBaseFilter::FindPin(id, pin); }

int CSource::FindPinNumber(IPin* pin) {
    CAutoLock lock(&m_cStateLock);
    for (size_t i = 0; i < m_paStreams.size(); ++i) {
        // Compared as IPin pointers: the IPin part of a stream can sit at another address than the
        // object itself, so comparing raw object addresses could miss a match.
        if (static_cast<IPin*>(m_paStreams[i]) == pin)
            return static_cast<int>(i);
    }
    return -1;
}

HRESULT CSource::AddPin(CSourceStream* stream) {
    CAutoLock lock(&m_cStateLock);
    // A push_back that throws leaves the vector as it was, so a pin that could not be added is
    // neither listed nor counted in the pin version. The caller sees an HRESULT, not an exception.
    try {
        m_paStreams.push_back(stream);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    IncrementPinVersion();
    return S_OK;
}

// S_FALSE is an ordinary outcome here: the pin's destructor calls this even when AddPin failed and
// the pin was never listed.
HRESULT CSource::RemovePin(CSourceStream* stream) {
    CAutoLock lock(&m_cStateLock);
    auto found = std::find(m_paStreams.begin(), m_paStreams.end(), stream);
    if (found == m_paStreams.end())
        return S_FALSE;
    m_paStreams.erase(found);
    IncrementPinVersion();
    return S_OK;
}

// --- CSourceStream ---

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), result, pinName), m_pFilter(filter) {
    // Only a failure is written to *result, so an error the base constructor left there survives a
    // successful add.
    HRESULT hr = filter->AddPin(this);
    if (FAILED(hr) && result)
        *result = hr;
}

CSourceStream::~CSourceStream() {
    StopWorker();
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// The flag makes a second call harmless: without it another thread would start and overwrite the
// handle of the first, which could then not be joined. A failed start leaves the flag false, so a
// later call tries again.
HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pLock);
    if (active_)
        return S_OK;
    HRESULT hr = StartWorker();
    if (SUCCEEDED(hr))
        active_ = true;
    return hr;
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pLock);
    active_ = false;
    StopWorker();
    return CBaseOutputPin::Inactive();
}

// Runs with the filter lock held and no worker alive. The order matters: buffers must be available
// and the derived class positioned by OnSeek before the thread exists, since the thread may ask
// for its first sample at once.
HRESULT CSourceStream::StartWorker() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    HRESULT hr = m_pAllocator->Commit();
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0;
    GetSegment(&start, nullptr, nullptr);
    hr = OnSeek(start);
    if (SUCCEEDED(hr)) {
        // Cleared before the thread is created. The previous StopWorker left it true, and the new
        // loop would otherwise end without delivering a sample.
        stopRequested_ = false;
        thread_ = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
        if (thread_)
            return S_OK;
        hr = HRESULT_FROM_WIN32(GetLastError());
    }
    // Reached when OnSeek or CreateThread failed; undoes the Commit above, so a failed start
    // leaves no committed buffers behind.
    m_pAllocator->Decommit();
    return hr;
}

// Inactive and SetPositions call this with the filter lock held, and it waits without a time
// limit. Code that runs on the worker, including the derived class's FillBuffer and thread hooks,
// must therefore not wait for the filter lock, or both threads would hang.
void CSourceStream::StopWorker() {
    if (!thread_)
        return;
    // Set before the decommit, so a worker woken by it already finds the request and leaves
    // without reporting an error.
    stopRequested_ = true;
    // A worker waiting for a buffer wakes up with VFW_E_NOT_COMMITTED.
    if (m_pAllocator)
        m_pAllocator->Decommit();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI CSourceStream::ThreadEntry(void* self) {
    static_cast<CSourceStream*>(self)->ThreadProc();
    return 0;
}

void CSourceStream::ThreadProc() {
    // COM is set up for this thread alone. The result is kept because CoUninitialize may only
    // balance a successful call; S_FALSE counts as one.
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = OnThreadCreate();
    if (SUCCEEDED(hr)) {
        OnThreadStartPlay();
        DoBufferProcessingLoop();
    } else {
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        DeliverEndOfStream();
    }
    // Runs on both paths, so OnThreadDestroy must cope with an OnThreadCreate that failed halfway.
    OnThreadDestroy();
    if (SUCCEEDED(com))
        CoUninitialize();
}

// Each pass owns one reference to a sample and releases it on every path after GetDeliveryBuffer
// succeeds. The loop goes on only when both FillBuffer and Deliver return exactly S_OK; any other
// result ends the worker's stream.
void CSourceStream::DoBufferProcessingLoop() {
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
    // The segment is read once per worker and sent before the first sample. A later SetRate or a
    // change of the stop position alone is thus not announced until a worker starts again.
    GetSegment(&start, &stop, &rate);
    DeliverNewSegment(start, stop, rate);
    while (!stopRequested_) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // Decommitted: we, or a downstream pin going inactive, stop the stream.
            if (stopRequested_ || hr == VFW_E_NOT_COMMITTED)
                return;
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
            return;
        }
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (hr == S_OK)
                continue;
            // S_FALSE: downstream takes no more for now (a flush). A failure
            // nobody reported yet would leave the graph waiting for ever.
            if (SUCCEEDED(hr) || stopRequested_ || IsQuietDeliveryFailure(hr))
                return;
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
            return;
        }
        // FillBuffer returned something other than S_OK, so this sample is dropped undelivered.
        // S_FALSE leads to a plain end of stream; an error is reported as well.
        sample->Release();
        // The reason first, then the end it causes.
        if (FAILED(hr))
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        DeliverEndOfStream();
        return;
    }
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    // Walks the offered types until one matches or GetMediaType returns anything but S_OK; an
    // error there also reads as "not accepted". An override of GetMediaType(int, ...) must stop
    // returning S_OK at some position, or a type that matches none would loop for ever.
    for (int position = 0;; ++position) {
        CMediaType mine;
        if (GetMediaType(position, &mine) != S_OK)
            return S_FALSE;
        if (mine == *type)
            return S_OK;
    }
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

// A derived class overrides this form to offer a single type, or the indexed form to offer
// several. With neither, position 0 fails and CheckMediaType rejects every type.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

// Replaces a stop position set earlier through SetPositions, so a derived class that calls this
// late loses that position.
void CSourceStream::SetDuration(REFERENCE_TIME duration) {
    CAutoLock lock(&seekLock_);
    duration_ = duration;
    stop_ = duration;
}

// Copies all requested values under one lock, so start and stop come from the same SetPositions
// call. Null pointers are skipped.
void CSourceStream::GetSegment(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate) {
    CAutoLock lock(&seekLock_);
    if (start)
        *start = start_;
    if (stop)
        *stop = stop_;
    if (rate)
        *rate = rate_;
}

// --- IMediaSeeking ---

HRESULT CSourceStream::GetCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    *capabilities = m_dwSeekingCaps;
    return S_OK;
}

// Leaves in *capabilities the part of the request that is supported. With the default set, asking
// for CanSeekAbsolute and CanGetCurrentPos leaves CanSeekAbsolute and gives S_FALSE; asking for
// CanGetCurrentPos alone leaves 0 and gives E_FAIL.
HRESULT CSourceStream::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    DWORD wanted = *capabilities;
    *capabilities &= m_dwSeekingCaps;
    if (*capabilities == wanted)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT CSourceStream::IsFormatSupported(const GUID* format) {
    if (!format)
        return E_POINTER;
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT CSourceStream::QueryPreferredFormat(GUID* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSourceStream::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CSourceStream::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT CSourceStream::SetTimeFormat(const GUID* format) {
    if (!format)
        return E_POINTER;
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

HRESULT CSourceStream::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    CAutoLock lock(&seekLock_);
    *duration = duration_;
    return S_OK;
}

HRESULT CSourceStream::GetStopPosition(LONGLONG* stop) {
    if (!stop)
        return E_POINTER;
    GetSegment(nullptr, stop, nullptr);
    return S_OK;
}

HRESULT CSourceStream::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CSourceStream::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                         const GUID* sourceFormat) {
    if (!target)
        return E_POINTER;
    // A null format means the current one, which is always media time.
    bool targetIsTime = !targetFormat || IsEqualGUID(*targetFormat, TIME_FORMAT_MEDIA_TIME);
    bool sourceIsTime = !sourceFormat || IsEqualGUID(*sourceFormat, TIME_FORMAT_MEDIA_TIME);
    if (!targetIsTime || !sourceIsTime)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CSourceStream::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentPositioning != AM_SEEKING_NoPositioning && !current) ||
        (stopPositioning != AM_SEEKING_NoPositioning && !stop))
        return E_POINTER;

    // The filter lock keeps Active and Inactive out while the worker restarts.
    CAutoLock state(m_pLock);
    // The new positions are worked out in locals and stored after all checks pass, so a rejected
    // request leaves the segment as it was.
    REFERENCE_TIME newStart, newStop;
    GetSegment(&newStart, &newStop, nullptr);
    switch (currentPositioning) {
        case AM_SEEKING_NoPositioning:
            break;
        case AM_SEEKING_AbsolutePositioning:
            newStart = *current;
            break;
        case AM_SEEKING_RelativePositioning:
            newStart += *current;
            break;
        default:  // incremental applies to the stop position only
            return E_INVALIDARG;
    }
    switch (stopPositioning) {
        case AM_SEEKING_NoPositioning:
            break;
        case AM_SEEKING_AbsolutePositioning:
            newStop = *stop;
            break;
        case AM_SEEKING_RelativePositioning:
            newStop += *stop;
            break;
        case AM_SEEKING_IncrementalPositioning:
            // Counted from the new start, not from the old stop: with a start of 100 and *stop of
            // 50 the segment ends at 150, whatever the stop was before.
            newStop = newStart + *stop;
            break;
        default:
            return E_INVALIDARG;
    }
    if (newStart < 0)
        return E_INVALIDARG;
    {
        CAutoLock lock(&seekLock_);
        start_ = newStart;
        stop_ = newStop;
    }
    // Hands back absolute times, also for a relative request: a start of 100 moved by 20 returns
    // 120 in place of the 20.
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        *current = newStart;
    if (stop && (stopFlags & AM_SEEKING_ReturnTime))
        *stop = newStop;

    // Without a new start the running worker is left alone; without an active pin the next Active
    // picks up the stored segment.
    if (currentPositioning == AM_SEEKING_NoPositioning || !active_)
        return S_OK;
    // Downstream drops what it holds and lets a blocked Receive go, so the
    // worker can be stopped; the new segment starts with the restarted worker.
    DeliverBeginFlush();
    // The flush stays open until the old worker has been joined, so none of its samples can arrive
    // downstream after DeliverEndFlush and mix with the new segment.
    StopWorker();
    DeliverEndFlush();
    HRESULT hr = StartWorker();
    if (FAILED(hr))
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CSourceStream::GetPositions(LONGLONG* current, LONGLONG* stop) {
    GetSegment(current, stop, nullptr);
    return S_OK;
}

HRESULT CSourceStream::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    CAutoLock lock(&seekLock_);
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = duration_;
    return S_OK;
}

HRESULT CSourceStream::SetRate(double rate) {
    if (rate <= 0.0)
        return E_INVALIDARG;
    CAutoLock lock(&seekLock_);
    rate_ = rate;
    return S_OK;
}

HRESULT CSourceStream::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    GetSegment(nullptr, nullptr, rate);
    return S_OK;
}

HRESULT CSourceStream::GetPreroll(LONGLONG* preroll) {
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}
