/*
 * Takes video by configurable rules and logs what the base class delivers. A type is checked
 * against the configuration and then stored as the input state; each sample is read against that
 * state, logged, delayed if asked, and answered with success or the configured failure. The input
 * state is shared by type changes, samples and callers asking for the connection type, so every
 * access to it holds inputLock_.
 */
#include "support/recording_sink.h"

namespace graphtest {

namespace {

const CLSID kRecordingSinkClsid = {0x5d0c2e72, 0x4b8a, 0x4f3e, {0x9c, 0x21, 0x7a, 0x6b, 0x0e, 0x31, 0xd4, 0x58}};

bool HasBlock(const CMediaType& type, FormatBlock block) {
    switch (block) {
        case FormatBlock::Any:
            return true;
        case FormatBlock::Present:
            return type.pbFormat && type.cbFormat;
        case FormatBlock::VideoBitmap: {
            Layout layout;
            return LayoutOf(type, &layout);
        }
        case FormatBlock::VideoInfo2:
            // The GUID alone does not prove the block's length, so a block too short for the
            // header is turned down.
            return IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.cbFormat >= sizeof(VIDEOINFOHEADER2);
        case FormatBlock::VideoInfo:
            break;
    }
    return IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER);
}

}  // namespace

SinkConfig SinkKeepingBytes(const GUID& subtype) {
    SinkConfig config;
    config.subtype = subtype;
    config.block = FormatBlock::Present;
    config.record.keepBytes = true;
    return config;
}

RecordingSink::RecordingSink(const SinkConfig& config)
    : CBaseSink(L"Recording sink", nullptr, kRecordingSinkClsid), config_(config) {
    // The copied configuration holds a bare pointer, so the sink takes its own reference here and
    // the destructor gives it back.
    if (config_.allocator)
        config_.allocator->AddRef();
}

RecordingSink::~RecordingSink() {
    if (config_.allocator)
        config_.allocator->Release();
}

RecordingSink* RecordingSink::Create(const SinkConfig& config) {
    RecordingSink* sink = new RecordingSink(config);
    sink->NonDelegatingAddRef();
    return sink;
}

CMediaType RecordingSink::ConnectionType() {
    CAutoLock lock(&inputLock_);
    return input_.type;
}

HRESULT RecordingSink::CheckMediaType(const CMediaType* type) {
    if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_Video))
        return config_.refusal;
    // The type already in use still passes this test, so asking again about the current type is
    // not refused by it.
    if (!config_.acceptsChanges && m_pInputPin && m_pInputPin->IsConnected() && *type != ConnectionType())
        return config_.refusal;
    if (!IsEqualGUID(config_.subtype, GUID_NULL) && !IsEqualGUID(type->subtype, config_.subtype))
        return config_.refusal;
    return HasBlock(*type, config_.block) ? S_OK : config_.refusal;
}

HRESULT RecordingSink::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // An empty list ends the enumeration at position 0.
    if (static_cast<size_t>(position) >= config_.preferred.size())
        return VFW_S_NO_MORE_ITEMS;
    return type->Set(config_.preferred[static_cast<size_t>(position)]);
}

HRESULT RecordingSink::SetMediaType(const CMediaType* type) {
    {
        // The lock covers only the store and is released before the call to the input pin below.
        CAutoLock lock(&inputLock_);
        input_.Set(*type);
    }
    // The upstream pin asks for our allocator once the type is agreed.
    return config_.allocator ? m_pInputPin->NotifyAllocator(config_.allocator, FALSE) : S_OK;
}

HRESULT RecordingSink::DoRenderSample(IMediaSample* sample) {
    Sample record;
    {
        CAutoLock lock(&inputLock_);
        record = ReadSample(sample, &input_, config_.record);
    }
    // Read before the sample is added, so the first one has position 0. With failSamplesFrom = 2,
    // two samples succeed and the third fails.
    const int position = log_.SampleCount();
    log_.AddSample(std::move(record));
    // Sleeps with inputLock_ released, so a slow sink does not hold up ConnectionType.
    if (config_.record.delayMs)
        Sleep(config_.record.delayMs);
    if (config_.failSamplesFrom >= 0 && position >= config_.failSamplesFrom)
        return config_.sampleFailure;
    return S_OK;
}

HRESULT RecordingSink::OnEndOfStream() {
    log_.AddEndOfStream();
    return S_OK;
}

HRESULT RecordingSink::OnFlush() {
    log_.AddFlush();
    return S_OK;
}

HRESULT RecordingSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    log_.AddSegment(start);
    return S_OK;
}

}  // namespace graphtest
