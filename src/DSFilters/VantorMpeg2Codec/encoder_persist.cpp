/*
 * Converts encoder settings to and from the saved byte layout. For saving, CaptureEncoderSettings
 * copies the live settings into an EncoderPersistedSettings, and WriteEncoderSettings lays that
 * out in one buffer and writes it. For loading, ReadEncoderSettings parses and checks the record,
 * MakePersistedLabel allocates the label, and ApplyEncoderSettings then stores the values with no
 * failure to report. The caller must select the saved stream type between the last two steps,
 * because that decides which settings object receives the values.
 */
#include "encoder_persist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "codec/allocation.h"
#include "codec_api_properties.h"

namespace {

constexpr uint8_t kMagic[4] = {'V', 'M', 'E', 'S'};
// The stream type's numbers on disk are SetStreamType's, so a saved file reads
// like the calls that made it.
constexpr uint32_t kStoredMpeg1 = 1;
constexpr uint32_t kStoredMpeg2 = 2;
// SetBitRate stores values below this multiplied by 1000.
constexpr uint32_t kKilobitLimit = 256000;
// These bits are part of the disk format, so changing one would alter the meaning of files already
// saved. A stored 5 means that the bit rate and the thread count were chosen.
constexpr uint32_t kChosenBitRate = 1;
constexpr uint32_t kChosenVbvBufferSize = 2;
constexpr uint32_t kChosenThreadCount = 4;
constexpr uint32_t kChoiceBits = kChosenBitRate | kChosenVbvBufferSize | kChosenThreadCount;

struct TypeResets {
    uint32_t bitRate;
    int32_t vbvBufferSize;
};

// Fills in what a version-1 record lacks: the VBV size is taken from here, and the rate is
// compared with the saved one to tell whether it was chosen.
TypeResets ResetsOf(UMC::StreamType type) {
    return type == UMC::StreamType::Mpeg1 ? TypeResets{1152000, 20} : TypeResets{5000000, 112};
}

// Shifting makes the byte order independent of the machine: 1152000, or 0x00119400, is stored as
// 00 94 11 00.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

uint32_t StoredStreamType(UMC::StreamType type) { return type == UMC::StreamType::Mpeg1 ? kStoredMpeg1 : kStoredMpeg2; }

bool StreamTypeFromStored(uint32_t stored, UMC::StreamType* type) {
    if (stored != kStoredMpeg1 && stored != kStoredMpeg2)
        return false;
    *type = stored == kStoredMpeg1 ? UMC::StreamType::Mpeg1 : UMC::StreamType::Mpeg2;
    return true;
}

// What SetBitRate can leave in the record: any rate from its limit up, below
// it only whole kilobits.
bool IsReachableBitRate(uint32_t rate) { return rate >= kKilobitLimit || rate % 1000 == 0; }

// SetLabel refuses a text of no characters, so one lone byte is no label we saved.
bool IsStorableLabelSize(uint32_t bytes) { return bytes != 1 && bytes <= kMaxPersistedLabelBytes; }

// A single Read must deliver the full size; a short count is an error even when the stream reports
// success. A size of zero returns before touching the stream, which covers a record with no label.
HRESULT ReadExactly(IStream* stream, void* into, ULONG size) {
    if (size == 0)
        return S_OK;
    ULONG got = 0;
    const HRESULT hr = stream->Read(into, size, &got);
    if (FAILED(hr))
        return hr;
    return got == size ? S_OK : STG_E_READFAULT;
}

// Parses the 32 bytes that both versions share. The VBV size and the chosen flag for the bit rate
// set at the end are provisional for version 2, whose own fields replace them.
HRESULT ParseVersion1Fields(const uint8_t* header, EncoderPersistedSettings* out, uint32_t* labelBytes) {
    if (!StreamTypeFromStored(GetU32(header + 8), &out->streamType))
        return E_INVALIDARG;
    out->bitRate = GetU32(header + 12);
    out->refDistance = static_cast<int32_t>(GetU32(header + 16));
    out->gopLength = static_cast<int32_t>(GetU32(header + 20));
    out->rateControlMode = static_cast<UMC::RateControlMode>(GetU32(header + 24));
    *labelBytes = GetU32(header + 28);
    // The size is checked here, before ReadEncoderSettings allocates that many bytes for the
    // label.
    if (!UMC::IsValid(out->rateControlMode) || !IsStorableLabelSize(*labelBytes))
        return E_INVALIDARG;
    const TypeResets resets = ResetsOf(out->streamType);
    out->vbvBufferSize = resets.vbvBufferSize;
    // For MPEG-1, a saved 1152000 counts as not chosen and 1500000 as chosen.
    out->bitRateChosen = out->bitRate != resets.bitRate;
    return S_OK;
}

// The fields beyond version 1, checked as ICodecAPI checks what it is given.
HRESULT ParseVersion2Fields(const uint8_t* fields, EncoderPersistedSettings* out) {
    // `fields` points at offset 32 of the record. The stream type must already be in `out`, since
    // the VBV check below depends on it.
    const uint32_t chosen = GetU32(fields);
    out->bitRateChosen = (chosen & kChosenBitRate) != 0;
    out->vbvBufferSizeChosen = (chosen & kChosenVbvBufferSize) != 0;
    out->threadCountChosen = (chosen & kChosenThreadCount) != 0;
    out->vbvBufferSize = static_cast<int32_t>(GetU32(fields + 4));
    out->quality = static_cast<int32_t>(GetU32(fields + 8));
    out->profile = static_cast<int32_t>(GetU32(fields + 12));
    out->level = static_cast<int32_t>(GetU32(fields + 16));
    out->threadCount = static_cast<int32_t>(GetU32(fields + 20));
    // An unknown choice bit, such as 8, refuses the record, and so does a nonzero thread count
    // whose choice bit is clear.
    const bool sound =
        (chosen & ~kChoiceBits) == 0 && codecapi::IsChoosableVbvUnits(out->streamType, out->vbvBufferSize) &&
        (out->quality == -1 || codecapi::IsChoosableQuality(out->quality)) &&
        codecapi::IsChoosableProfile(out->profile) && codecapi::IsChoosableLevel(out->level) &&
        codecapi::IsChoosableThreadCount(out->threadCount) && (out->threadCountChosen || out->threadCount == 0);
    return sound ? S_OK : E_INVALIDARG;
}

HRESULT ReadHeader(IStream* stream, EncoderPersistedSettings* out, uint32_t* labelBytes) {
    uint8_t header[kEncoderPersistHeaderBytes];
    // Only 32 bytes are read at first, because in a version-1 record the label starts right after
    // them and a longer read would consume it.
    HRESULT hr = ReadExactly(stream, header, kEncoderPersistVersion1HeaderBytes);
    if (FAILED(hr))
        return hr;
    const uint32_t version = GetU32(header + 4);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || (version != 1 && version != kEncoderPersistVersion))
        return E_FAIL;
    hr = ParseVersion1Fields(header, out, labelBytes);
    if (FAILED(hr))
        return hr;
    // A version-1 rate of 1500 is refused, being under 256000 and not a whole kilobit, while
    // 300500 passes.
    if (version == 1)
        return IsReachableBitRate(out->bitRate) ? S_OK : E_INVALIDARG;
    // The remaining 24 bytes go directly behind the first 32, leaving the stream at the label.
    hr = ReadExactly(stream, header + kEncoderPersistVersion1HeaderBytes,
                     kEncoderPersistHeaderBytes - kEncoderPersistVersion1HeaderBytes);
    if (FAILED(hr))
        return hr;
    hr = ParseVersion2Fields(header + kEncoderPersistVersion1HeaderBytes, out);
    if (FAILED(hr))
        return hr;
    // ICodecAPI reaches every rate of its range too.
    const bool reachable =
        IsReachableBitRate(out->bitRate) || codecapi::IsChoosableBitRate(out->streamType, out->bitRate);
    return reachable ? S_OK : E_INVALIDARG;
}

}  // namespace

// WriteEncoderSettings sizes its buffer with this too, so the promised and written sizes agree: a
// 10-byte label gives 66.
uint64_t EncoderSettingsStreamSize(const EncoderPersistedSettings& settings) {
    return kEncoderPersistHeaderBytes + settings.label.size();
}

HRESULT WriteEncoderSettings(IStream* stream, const EncoderPersistedSettings& settings) {
    if (!stream)
        return E_POINTER;
    // Checked before anything is written; it also keeps the whole record at 8248 bytes or less, so
    // the casts to 32 bits below lose nothing.
    if (settings.label.size() > kMaxPersistedLabelBytes)
        return STG_E_CANTSAVE;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(EncoderSettingsStreamSize(settings));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    uint8_t* h = bytes.data();
    std::memcpy(h, kMagic, sizeof kMagic);
    PutU32(h + 4, kEncoderPersistVersion);
    PutU32(h + 8, StoredStreamType(settings.streamType));
    PutU32(h + 12, settings.bitRate);
    PutU32(h + 16, static_cast<uint32_t>(settings.refDistance));
    PutU32(h + 20, static_cast<uint32_t>(settings.gopLength));
    PutU32(h + 24, static_cast<uint32_t>(settings.rateControlMode));
    PutU32(h + 28, static_cast<uint32_t>(settings.label.size()));
    const uint32_t chosen = (settings.bitRateChosen ? kChosenBitRate : 0) |
                            (settings.vbvBufferSizeChosen ? kChosenVbvBufferSize : 0) |
                            (settings.threadCountChosen ? kChosenThreadCount : 0);
    PutU32(h + 32, chosen);
    PutU32(h + 36, static_cast<uint32_t>(settings.vbvBufferSize));
    // A quality of -1 is stored as 0xFFFFFFFF, and the cast back to int32_t on reading restores
    // it.
    PutU32(h + 40, static_cast<uint32_t>(settings.quality));
    PutU32(h + 44, static_cast<uint32_t>(settings.profile));
    PutU32(h + 48, static_cast<uint32_t>(settings.level));
    // Must be 0 when not chosen, or ParseVersion2Fields would refuse the record on loading.
    PutU32(h + 52, static_cast<uint32_t>(settings.threadCountChosen ? settings.threadCount : 0));
    std::copy(settings.label.begin(), settings.label.end(), h + kEncoderPersistHeaderBytes);
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr))
        return hr;
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadEncoderSettings(IStream* stream, EncoderPersistedSettings* settings) {
    if (!stream || !settings)
        return E_POINTER;
    // Everything is collected in a local record and moved out at the end, so a failure midway
    // leaves the caller's settings alone.
    EncoderPersistedSettings read;
    uint32_t labelBytes = 0;
    HRESULT hr = ReadHeader(stream, &read, &labelBytes);
    if (FAILED(hr))
        return hr;
    try {
        read.label.resize(labelBytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = ReadExactly(stream, read.label.data(), labelBytes);
    if (FAILED(hr))
        return hr;
    *settings = std::move(read);
    return S_OK;
}

HRESULT CaptureEncoderSettings(const CVantorMpeg12EncoderSettings& from, EncoderPersistedSettings* to) {
    const UMC::MPEG2EncoderParams& p = from.params;
    EncoderPersistedSettings captured;
    captured.streamType = p.streamType;
    captured.bitRate = p.bitRate;
    captured.refDistance = p.refDistance;
    captured.gopLength = p.gopLength;
    captured.rateControlMode = p.rateControlMode;
    captured.bitRateChosen = from.BitRateChosen();
    captured.vbvBufferSizeChosen = from.VbvBufferSizeChosen();
    captured.threadCountChosen = from.chosen.threadCount;
    captured.vbvBufferSize = p.vbvBufferSize;
    captured.quality = from.chosen.quality;
    captured.profile = p.profile;
    captured.level = p.level;
    // An automatic thread count is not saved as a number, so a file does not carry one machine's
    // value to another.
    captured.threadCount = from.chosen.threadCount ? p.threadCount : 0;
    if (BSTR label = from.Label()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(label);
        try {
            // The length comes from the BSTR's byte count and not from a terminator, so embedded
            // nulls and an odd last byte survive.
            captured.label.assign(bytes, bytes + SysStringByteLen(label));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    *to = std::move(captured);
    return S_OK;
}

// A null label with S_OK means that there is none; a failed allocation is told apart by
// E_OUTOFMEMORY.
HRESULT MakePersistedLabel(const EncoderPersistedSettings& saved, BSTR* label) {
    *label = nullptr;
    if (saved.label.empty())
        return S_OK;
    *label = vantor::AllocBstrBytes(saved.label.data(), static_cast<UINT>(saved.label.size()));
    return *label ? S_OK : E_OUTOFMEMORY;
}

// Expects `to` to have just been reset for the saved stream type, because values that were not
// chosen are partly left as they stand there.
void ApplyEncoderSettings(const EncoderPersistedSettings& saved, BSTR label, CVantorMpeg12EncoderSettings& to) {
    UMC::MPEG2EncoderParams& p = to.params;
    // A rate or VBV size chosen on purpose stays as saved even at the reset's value.
    p.bitRate = saved.bitRate;
    p.refDistance = saved.refDistance;
    p.gopLength = saved.gopLength;
    p.rateControlMode = saved.rateControlMode;
    p.vbvBufferSize = saved.vbvBufferSize;
    p.profile = saved.profile;
    p.level = saved.level;
    // Without a choice the count already in `to` stays, and the saved 0 is not copied over it.
    if (saved.threadCountChosen)
        p.threadCount = saved.threadCount;
    // The saved record holds the quality and not the quantisers, so they are derived again here;
    // -1 leaves those in `to` alone.
    if (saved.quality >= 0)
        codecapi::QuantisersForQuality(saved.quality, p.vbrQuantiser);
    if (saved.bitRateChosen)
        to.SetBitRate(saved.bitRate);
    if (saved.vbvBufferSizeChosen)
        to.SetVbvBufferSize(saved.vbvBufferSize);
    to.chosen.threadCount = saved.threadCountChosen;
    to.chosen.quality = saved.quality;
    // The old label is freed before the pointer is replaced. From here on `to` owns `label`, so
    // the caller must not free it; null clears the label.
    SysFreeString(to.label);
    to.label = label;
}
