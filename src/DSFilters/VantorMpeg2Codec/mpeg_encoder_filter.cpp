/*
 * Serves the encoder filter's interfaces from the settings of whichever codec object is selected.
 * The constructor adds two codec objects, and SetStreamType picks the one for the stream type and
 * resets its values, so a client has to set the stream type before the other settings. The plain
 * setters and getters pass a lambda to Setter or Getter, which take the filter lock and find the
 * settings; Setter also requires a stopped filter and counts the change in settingsChanges_. The
 * rate control queries near the end are built on the same getters.
 */
#include "mpeg_encoder_filter.h"

#include <new>
#include <optional>

#include "codec/allocation.h"
#include "codec/codec_ids.h"
#include "encoder/mpeg12_encoder.h"
#include "encoder_property_page.h"
#include "refencoder/mpeg1_encoder.h"

namespace {

// SetStreamType's numbers; the record numbers the stream types otherwise.
constexpr LONG kStreamMpeg1 = 1;
constexpr LONG kStreamMpeg2 = 2;
// SetBitRate takes values below this as kbit/s.
constexpr ULONG kKilobitLimit = 256000;

std::optional<UMC::StreamType> StreamTypeFromLong(LONG value) {
    if (value == kStreamMpeg1)
        return UMC::StreamType::Mpeg1;
    if (value == kStreamMpeg2)
        return UMC::StreamType::Mpeg2;
    return std::nullopt;
}

// MPEG-1 streams come from the reference encoder, MPEG-2 streams from the MPEG-2 engine.
const GUID& CodecIdOf(UMC::StreamType type) {
    return type == UMC::StreamType::Mpeg1 ? CODECID_VantorMpeg1Encoder : CODECID_VantorMpeg12EncoderI;
}

// SetRateControlMode numbers the modes as the record does.
std::optional<UMC::RateControlMode> RateControlModeFromLong(LONG value) {
    // The number is looked up among the known modes and not just cast, so an unknown one gives no
    // value instead of an enum value without a name.
    for (const UMC::RateControlMode known : UMC::kRateControlModes)
        if (value == static_cast<LONG>(known))
            return known;
    return std::nullopt;
}

bool IsKnownCodec(const CVantorBaseVideoEncoder* encoder) {
    // A null encoder counts as unknown, which lets KnownSettings pass on what GetCurrentEncoder
    // returns without a test of its own.
    return encoder && (IsEqualGUID(encoder->CodecId(), CODECID_VantorMpeg12EncoderI) ||
                       IsEqualGUID(encoder->CodecId(), CODECID_VantorMpeg1Encoder));
}

// Each codec object is constructed with its own result; a failed one is destroyed.
template <typename Codec>
void AddCodec(VantorMpeg2VideoEncoder* filter) {
    HRESULT created = S_OK;
    // The codec gets the filter while the filter's own constructor is still running; its base
    // class is complete by then, which AddEncoder needs.
    auto* codec = new (std::nothrow) Codec(filter, &created);
    if (codec && SUCCEEDED(created))
        filter->AddEncoder(codec);
    else
        delete codec;
}

}  // namespace

CUnknown* VantorMpeg2VideoEncoder::CreateInstance(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) VantorMpeg2VideoEncoder(outer, result);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

VantorMpeg2VideoEncoder::VantorMpeg2VideoEncoder(IUnknown* outer, HRESULT* result)
    : CVantorDShowBaseVideoEncoder(L"Vantor Mpeg2 Encoder", outer) {
    // A failure already in `result` is kept, and no codec objects are made.
    if (result && FAILED(*result))
        return;
    AddCodec<CVantorIUMCMpeg12Encoder>(this);
    AddCodec<CVantorMpeg1Encoder>(this);
    // The filter starts on the MPEG-2 engine. A codec that could not be made is not reported by
    // itself; E_FAIL is set only if no encoder is current after this call.
    SelectEncoder(CODECID_VantorMpeg12EncoderI);
    if (result && !GetCurrentEncoder())
        *result = E_FAIL;
}

VantorMpeg2VideoEncoder::~VantorMpeg2VideoEncoder() = default;

HRESULT VantorMpeg2VideoEncoder::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IVantorMpeg2VideoEncoder))
        return GetInterface(static_cast<IUnknown*>(static_cast<IVantorMpeg2VideoEncoder*>(this)), object);
    if (IsEqualIID(riid, IID_IVantorBaseRateControlInfo))
        return GetInterface(static_cast<IUnknown*>(static_cast<IVantorBaseRateControlInfo*>(this)), object);
    if (IsEqualIID(riid, IID_IPersistStream))
        return GetInterface(static_cast<IUnknown*>(static_cast<IPersistStream*>(this)), object);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<IUnknown*>(static_cast<ISpecifyPropertyPages*>(this)), object);
    // ICodecAPI is answered by a member object and not by a base of the filter, so the member's
    // address goes out.
    if (IsEqualIID(riid, IID_ICodecAPI))
        return GetInterface(static_cast<IUnknown*>(&codecApi_), object);
    return CVantorDShowBaseVideoEncoder::NonDelegatingQueryInterface(riid, object);
}

// The settings are a second base of the codec object, reached by a cast across its classes. The
// pointer belongs to the current encoder, which SetStreamType can replace, so callers hold
// m_csFilter for as long as they use it.
CVantorMpeg12EncoderSettings* VantorMpeg2VideoEncoder::KnownSettings() {
    CVantorBaseVideoEncoder* current = GetCurrentEncoder();
    return IsKnownCodec(current) ? dynamic_cast<CVantorMpeg12EncoderSettings*>(current) : nullptr;
}

template <typename Body>
HRESULT VantorMpeg2VideoEncoder::Setter(Body body) {
    // The state is tested before anything else, so a filter that is not stopped answers
    // E_ACCESSDENIED even for a value that would be refused anyway. The lock is held until the
    // body has run, which keeps the settings those of the current encoder.
    CAutoLock lock(&m_csFilter);
    if (!IsStopped())
        return E_ACCESSDENIED;
    CVantorMpeg12EncoderSettings* settings = KnownSettings();
    if (!settings)
        return E_NOTIMPL;
    const HRESULT hr = body(*settings);
    // A refused value leaves the count alone: SetRateControlMode with an unknown mode, for
    // instance, changes nothing and counts nothing.
    if (SUCCEEDED(hr))
        ++settingsChanges_;
    return hr;
}

// Values can be read while the graph runs, as the state is not tested. The bodies check the
// caller's pointer themselves, so without known settings even a null pointer gets E_NOTIMPL and
// not E_POINTER.
template <typename Body>
HRESULT VantorMpeg2VideoEncoder::Getter(Body body) {
    CAutoLock lock(&m_csFilter);
    CVantorMpeg12EncoderSettings* settings = KnownSettings();
    return settings ? body(*settings) : E_NOTIMPL;
}

// The reserved slots keep the interface's table; they change and report nothing.
HRESULT VantorMpeg2VideoEncoder::ReservedSetter() {
    CAutoLock lock(&m_csFilter);
    if (!IsStopped())
        return E_ACCESSDENIED;
    return KnownSettings() ? S_OK : E_NOTIMPL;
}

// The callers' pointers are not passed on, so after S_OK their variables hold what they held
// before.
HRESULT VantorMpeg2VideoEncoder::ReservedGetter() {
    return Getter([](CVantorMpeg12EncoderSettings&) { return S_OK; });
}

// This does not go through Setter, which binds its body to the current encoder's settings, while
// here the encoder itself may be exchanged.
HRESULT VantorMpeg2VideoEncoder::SetStreamType(LONG type) {
    CAutoLock lock(&m_csFilter);
    if (!IsStopped())
        return E_ACCESSDENIED;
    const std::optional<UMC::StreamType> stream = StreamTypeFromLong(type);
    if (!stream)
        return E_INVALIDARG;
    // Counted before the switch, because a switch that fails may already have selected another
    // encoder.
    ++settingsChanges_;
    return SwitchStreamType(*stream);
}

// The caller holds the lock and has checked that the filter is stopped.
HRESULT VantorMpeg2VideoEncoder::SwitchStreamType(UMC::StreamType stream) {
    const GUID& wanted = CodecIdOf(stream);
    CVantorBaseVideoEncoder* current = GetCurrentEncoder();
    // An encoder that already fits is not selected again, but its values are still reset below.
    // Setting the current stream type once more therefore discards earlier changes.
    if (!current || !IsEqualGUID(current->CodecId(), wanted))
        SelectEncoder(wanted);
    if (!GetCurrentEncoder())
        return E_FAIL;
    // Fetched only after the selection, since settings taken earlier would be those of the encoder
    // just left.
    CVantorMpeg12EncoderSettings* settings = KnownSettings();
    if (!settings)
        return E_NOTIMPL;
    // Switching always starts from the stream type's own values.
    if (stream == UMC::StreamType::Mpeg1)
        return settings->SetMpeg1Defaults();
    settings->params.streamType = UMC::StreamType::Mpeg2;
    settings->SetMpeg2Defaults();
    return S_OK;
}

HRESULT VantorMpeg2VideoEncoder::GetStreamType(LONG* type) {
    // The answer comes from the settings record and not from the codec's identifier; a stored type
    // other than MPEG-1 reads as 2.
    return Getter([type](CVantorMpeg12EncoderSettings& s) {
        if (!type)
            return E_POINTER;
        *type = s.params.streamType == UMC::StreamType::Mpeg1 ? kStreamMpeg1 : kStreamMpeg2;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::SetBitRate(ULONG rate) {
    return Setter([rate](CVantorMpeg12EncoderSettings& s) {
        // 6000 becomes 6000000 bit/s, while 256000 is taken as bit/s already. The largest scaled
        // value, 255999, gives 255999000, so the product cannot overflow 32 bits.
        s.SetBitRate(rate < kKilobitLimit ? rate * 1000 : rate);
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::GetBitRate(LONG* rate) {
    // The stored rate is returned without scaling back, so a client that set kbit/s does not get
    // its own number again.
    return Getter([rate](CVantorMpeg12EncoderSettings& s) {
        if (!rate)
            return E_POINTER;
        *rate = static_cast<LONG>(s.params.bitRate);
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::SetReferenceDistance(LONG distance) {
    return Setter([distance](CVantorMpeg12EncoderSettings& s) {
        s.params.refDistance = distance;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::GetReferenceDistance(LONG* distance) {
    return Getter([distance](CVantorMpeg12EncoderSettings& s) {
        if (!distance)
            return E_POINTER;
        *distance = s.params.refDistance;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::SetGopLength(LONG length) {
    return Setter([length](CVantorMpeg12EncoderSettings& s) {
        s.params.gopLength = length;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::GetGopLength(LONG* length) {
    return Getter([length](CVantorMpeg12EncoderSettings& s) {
        if (!length)
            return E_POINTER;
        *length = s.params.gopLength;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::SetRateControlMode(LONG mode) {
    return Setter([mode](CVantorMpeg12EncoderSettings& s) {
        // An unknown number returns before the assignment, so the earlier mode stays in force.
        const std::optional<UMC::RateControlMode> wanted = RateControlModeFromLong(mode);
        if (!wanted)
            return E_INVALIDARG;
        s.params.rateControlMode = *wanted;
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::GetRateControlMode(LONG* mode) {
    return Getter([mode](CVantorMpeg12EncoderSettings& s) {
        if (!mode)
            return E_POINTER;
        const UMC::RateControlMode stored = s.params.rateControlMode;
        // A stored mode outside the known ones is reported as an error and `mode` is left
        // unwritten. The property page takes that as no mode chosen.
        if (!UMC::IsValid(stored))
            return E_INVALIDARG;
        *mode = static_cast<LONG>(stored);
        return S_OK;
    });
}

HRESULT VantorMpeg2VideoEncoder::SetLabel(BSTR text) {
    // A stored label moves the count by two, once here and once in Setter, and a refused one by
    // one. The count thus tells that something changed, not how many setters ran.
    return Setter([this, text](CVantorMpeg12EncoderSettings& s) {
        // A refused label still clears the one stored before.
        ++settingsChanges_;
        return s.SetLabel(text);
    });
}

HRESULT VantorMpeg2VideoEncoder::GetLabel(BSTR* text) {
    return Getter([text](CVantorMpeg12EncoderSettings& s) {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        // No label is a success with a null string, so callers have to expect null. The copy below
        // goes by byte length, which keeps null characters inside the label.
        if (!s.Label())
            return S_OK;
        // The caller owns the copy.
        *text = vantor::AllocBstrBytes(s.Label(), SysStringByteLen(s.Label()));
        return *text ? S_OK : E_OUTOFMEMORY;
    });
}

// Each use defines a setter and a getter whose names end in n. The number of arguments has to
// match the class declaration: one for a pair, three for a triple. Number 22 takes two and is
// written out after the macros.
#define VANTOR_RESERVED_PAIR(n)                                                        \
    HRESULT VantorMpeg2VideoEncoder::SetReserved##n(LONG) { return ReservedSetter(); } \
    HRESULT VantorMpeg2VideoEncoder::GetReserved##n(LONG*) { return ReservedGetter(); }
#define VANTOR_RESERVED_TRIPLE(n)                                                                  \
    HRESULT VantorMpeg2VideoEncoder::SetReserved##n(LONG, LONG, LONG) { return ReservedSetter(); } \
    HRESULT VantorMpeg2VideoEncoder::GetReserved##n(LONG*, LONG*, LONG*) { return ReservedGetter(); }

VANTOR_RESERVED_PAIR(1)
VANTOR_RESERVED_PAIR(2)
VANTOR_RESERVED_PAIR(3)
VANTOR_RESERVED_PAIR(4)
VANTOR_RESERVED_PAIR(5)
VANTOR_RESERVED_PAIR(6)
VANTOR_RESERVED_TRIPLE(7)
VANTOR_RESERVED_TRIPLE(8)
VANTOR_RESERVED_TRIPLE(9)
VANTOR_RESERVED_TRIPLE(10)
VANTOR_RESERVED_TRIPLE(11)
VANTOR_RESERVED_TRIPLE(12)
VANTOR_RESERVED_PAIR(13)
VANTOR_RESERVED_PAIR(14)
VANTOR_RESERVED_PAIR(15)
VANTOR_RESERVED_PAIR(16)
VANTOR_RESERVED_PAIR(17)
VANTOR_RESERVED_PAIR(18)
VANTOR_RESERVED_PAIR(19)
VANTOR_RESERVED_PAIR(20)
VANTOR_RESERVED_PAIR(21)

#undef VANTOR_RESERVED_PAIR
#undef VANTOR_RESERVED_TRIPLE

HRESULT VantorMpeg2VideoEncoder::SetReserved22(LONG, LONG) { return ReservedSetter(); }
HRESULT VantorMpeg2VideoEncoder::GetReserved22(LONG*, LONG*) { return ReservedGetter(); }

// The mode is read into a local first, so on failure the caller finds 0 and the getter's error.
HRESULT VantorMpeg2VideoEncoder::GetControlMode(LONG* mode) {
    if (!mode)
        return E_POINTER;
    *mode = 0;
    LONG current = 0;
    HRESULT hr = GetRateControlMode(&current);
    if (FAILED(hr))
        return hr;
    *mode = current;
    return S_OK;
}

// No quality level is offered: a valid pointer receives -1 along with E_NOTIMPL.
HRESULT VantorMpeg2VideoEncoder::GetQualityLevel(LONG* level) {
    if (!level)
        return E_POINTER;
    *level = -1;
    return E_NOTIMPL;
}

HRESULT VantorMpeg2VideoEncoder::GetTargetBitRate(LONG* rate) {
    if (!rate)
        return E_POINTER;
    *rate = -1;
    // Both queries below can fail, and `rate` then still holds the -1 set above. An MPEG-2 stream
    // with fixed quantisers ends the same way with E_ACCESSDENIED, while an MPEG-1 stream in that
    // mode goes on to report its bit rate.
    LONG mode = 0;
    HRESULT hr = GetRateControlMode(&mode);
    if (FAILED(hr))
        return hr;
    LONG stream = 0;
    hr = GetStreamType(&stream);
    if (FAILED(hr))
        return hr;
    // Fixed quantisers have no target; the MPEG-1 reference encoder applies
    // no mode and codes every stream at the bit rate, so that is its target.
    if (mode == static_cast<LONG>(UMC::RateControlMode::FixedQuantisers) && stream != kStreamMpeg1)
        return E_ACCESSDENIED;
    hr = GetBitRate(rate);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT VantorMpeg2VideoEncoder::GetMaxBitRate(LONG* rate) {
    if (!rate)
        return E_POINTER;
    *rate = -1;
    // The maximum is the same stored rate that GetTargetBitRate reports, but it is given in each
    // mode, fixed quantisers included.
    HRESULT hr = GetBitRate(rate);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT VantorMpeg2VideoEncoder::GetKeyFrameInterval(LONG* interval) {
    if (!interval)
        return E_POINTER;
    *interval = -1;
    // The interval is the GOP length in pictures, so a length of 15 is reported as 15.
    HRESULT hr = GetGopLength(interval);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT VantorMpeg2VideoEncoder::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    // The count stays 0 until the array exists, so a failed allocation leaves an empty list. The
    // caller frees the array with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_VantorMpeg2EncoderPropertyPage;
    pages->cElems = 1;
    return S_OK;
}
