#include "decoder/input_stream_corrector.h"

#include <algorithm>

#include "mediatype/input_frame_duration.h"
#include "mpeg/start_codes.h"

namespace DIZARE {

namespace {

// The three start codes that shape an access unit; every other one (slice,
// extension, user data, sequence end) is part of the unit it appears in.
enum StartCode : int32_t { kNoStartCode, kSequenceHeader, kGroupStart, kPictureStart };

StartCode StartCodeAt(const BYTE* p) {
    if (p[0] != 0x00 || p[1] != 0x00 || p[2] != 0x01)
        return kNoStartCode;
    switch (p[3]) {
        case vantor::mpeg::kSequenceHeaderCode:
            return kSequenceHeader;
        case vantor::mpeg::kGroupStartCode:
            return kGroupStart;
        case vantor::mpeg::kPictureStartCode:
            return kPictureStart;
        default:
            return kNoStartCode;
    }
}

double TicksPerSecond(int32_t timeUnit) {
    switch (timeUnit) {
        case 0:
            return 10000000.0;
        case 1:
            return 90000.0;
        case 2:
            return 27000000.0;
        default:
            return 1.0;
    }
}

void ClearInfo(InputUnitInfo* info) {
    *info = InputUnitInfo{};
    info->groupTime = NO_TIME;
    info->groupTimeEnd = NO_TIME;
    info->displayEndTime = NO_TIME;
    info->decodeTime = NO_TIME;
}

uint32_t BigEndian32(const BYTE* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Bytes a header needs inside its unit: the start code, then for a group the
// 25-bit time_code, for a picture temporal_reference (10) and picture_coding_type (3).
constexpr int32_t kGroupHeaderBytes = 8;
constexpr int32_t kPictureHeaderBytes = 6;

}  // namespace

// The buffer never holds more than kCorrectorBufferCap (16 MiB) bytes, so every
// offset below, and an offset plus 4, fits an int32 without overflow.
static_assert(kCorrectorBufferCap <= static_cast<uint32_t>(INT32_MAX / 2));

CMpeg12InputStreamCorrector::CMpeg12InputStreamCorrector()
    : state(SCAN_SEQUENCE),
      unitStart(NO_POSITION),
      pictureStart(NO_POSITION),
      groupStart(NO_POSITION),
      scanPosition(0),
      pictureCount(0),
      picturesSinceGroup(0),
      frameRate(-25.0),
      frameDuration(1.0 / -25.0),
      timeUnit(0) {}

CMpeg12InputStreamCorrector::~CMpeg12InputStreamCorrector() = default;

HRESULT CMpeg12InputStreamCorrector::Initialize(const CEMMediaType* type, int32_t unit) {
    if (!type)
        return E_POINTER;
    frameRate = -25.0;
    pictureStart = NO_POSITION;
    groupStart = NO_POSITION;
    // The held bytes are scanned again from the start, except those already
    // consumed (see DropConsumed): the unit handed out last would come out twice.
    if (state != SCAN_UNIT_START && state != SCAN_SEQUENCE)
        scanPosition = 0;
    pictureCount = 0;
    picturesSinceGroup = 0;
    inputType.Set(*type);
    timeUnit = unit;
    // A packet cut by the change goes on in the samples of the new type; one
    // that a type without packets cuts can never end.
    packetInput = IsEqualGUID(inputType.subtype, MEDIASUBTYPE_MPEG1Packet);
    if (!packetInput)
        unwrapper.Reset();
    state = SCAN_SEQUENCE;
    unitStart = NO_POSITION;
    sequenceSeen = false;

    if (IsEqualGUID(inputType.majortype, GUID_NULL))
        return E_FAIL;
    if (!IsEqualGUID(inputType.subtype, MEDIASUBTYPE_MPEG2_VIDEO) &&
        !IsEqualGUID(inputType.subtype, MEDIASUBTYPE_MPEG1Packet) &&
        !IsEqualGUID(inputType.subtype, MEDIASUBTYPE_MPEG1Payload)) {
        inputType.Clear();
        return E_FAIL;
    }
    const REFERENCE_TIME perFrame = InputFrameDuration(inputType);
    frameRate = perFrame > 0 ? 10000000.0 / static_cast<double>(perFrame) : -1.0;
    if (frameRate < 0.01)
        return E_INVALIDARG;
    frameDuration = 1.0 / frameRate;
    return S_OK;
}

void CMpeg12InputStreamCorrector::Reset() {
    buffer.DiscardFront(buffer.Size());
    state = SCAN_SEQUENCE;
    unitStart = NO_POSITION;
    pictureStart = NO_POSITION;
    groupStart = NO_POSITION;
    scanPosition = 0;
    sequenceSeen = false;
    unwrapper.Reset();
    latestSampleAt = 0;
    // The gap it would report lay in bytes that are gone now.
    discontinuityPending = false;
}

bool CMpeg12InputStreamCorrector::TakeDiscontinuity() {
    const bool pending = discontinuityPending;
    discontinuityPending = false;
    return pending;
}

HRESULT CMpeg12InputStreamCorrector::ProcessSample(InputUnitInfo* info, IMediaSample* sample) {
    if (!info)
        return E_POINTER;
    ClearInfo(info);
    HRESULT hr = DropConsumed();
    if (FAILED(hr))
        return hr;
    if (sample) {
        BYTE* bytes = nullptr;
        if (FAILED(sample->GetPointer(&bytes)) || !bytes)
            return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        if (length < 1)
            return S_FALSE;
        // The buffer bounds what may be read, whatever length the sample claims.
        if (length > sample->GetSize())
            return VFW_E_BUFFER_OVERFLOW;
        bool dropped = false;
        const int32_t heldBefore = static_cast<int32_t>(buffer.Size());
        const auto append = [this, &dropped](const BYTE* payload, uint32_t count) {
            return AppendSample(payload, count, &dropped);
        };
        hr = packetInput ? unwrapper.Feed(bytes, static_cast<uint32_t>(length), append, nullptr)
                         : append(bytes, static_cast<uint32_t>(length));
        if (FAILED(hr))
            return hr;
        latestSampleAt = dropped ? 0 : heldBefore;
        // What follows the gap is scanned by the next call, so nothing is lost.
        if (dropped)
            return S_FALSE;
    }
    return Scan(info);
}

HRESULT CMpeg12InputStreamCorrector::FinishStream(InputUnitInfo* info) {
    if (!info)
        return E_POINTER;
    ClearInfo(info);
    HRESULT hr = DropConsumed();
    if (FAILED(hr))
        return hr;
    if (packetInput) {
        bool dropped = false;
        hr = unwrapper.Finish(
            [this, &dropped](const BYTE* payload, uint32_t count) { return AppendSample(payload, count, &dropped); });
        if (FAILED(hr))
            return hr;
    }
    hr = Scan(info);
    if (hr != S_FALSE)
        return hr;
    // No start code will close the unit now; its picture runs to the last byte.
    if (state != SCAN_UNIT_END)
        return S_FALSE;
    return EmitUnit(info, static_cast<int32_t>(buffer.Size()));
}

HRESULT CMpeg12InputStreamCorrector::DropConsumed() {
    // While the scanner waits for a unit to begin, nothing before the scan
    // position can belong to one: it is the unit handed out last (its pointer was
    // good until this call) or bytes that were skipped.
    if ((state != SCAN_UNIT_START && state != SCAN_SEQUENCE) || scanPosition <= 0)
        return S_OK;
    const HRESULT hr = buffer.DiscardFront(static_cast<uint32_t>(scanPosition));
    if (FAILED(hr))
        return hr;
    latestSampleAt = std::max(0, latestSampleAt - scanPosition);
    scanPosition = 0;
    return S_OK;
}

HRESULT CMpeg12InputStreamCorrector::AppendSample(const BYTE* bytes, uint32_t count, bool* dropped) {
    // A sample larger than the room below the cap goes in by pieces, so that even
    // one larger than the cap never grows the buffer past it. Only the first
    // piece can need a larger allocation (later ones find the buffer at the cap),
    // so E_OUTOFMEMORY leaves the bytes held as they were.
    while (count > 0) {
        if (buffer.Size() >= kCorrectorBufferCap) {
            const HRESULT hr = DropAtCap();
            if (FAILED(hr))
                return hr;
            *dropped = true;
        }
        const uint32_t piece = std::min(count, kCorrectorBufferCap - buffer.Size());
        const HRESULT hr = buffer.Append(static_cast<int32_t>(piece), bytes);
        if (FAILED(hr))
            return hr;
        bytes += piece;
        count -= piece;
    }
    return S_OK;
}

// The buffer is full and more bytes are due. The bytes held are kept from the
// headers of the last unit that begins in them (its sequence header or group
// header when they come right before its picture; once a sequence header was
// seen, a group or picture start code begins a unit too, else only a sequence
// header does), provided that this is not the first byte held; otherwise only
// the last 3 bytes are kept, which may begin a start code that the next bytes
// complete. Everything before is dropped, complete units among it too: no legal
// picture comes near the cap, so it is reached only by bytes that are no
// stream, or by one sample many pictures long, and the discontinuity says that
// pictures were lost. The scan starts afresh at the bytes kept.
HRESULT CMpeg12InputStreamCorrector::DropAtCap() {
    const BYTE* bytes = buffer.Data();
    const int32_t size = static_cast<int32_t>(buffer.Size());
    // The last start code at or before `from` that can begin a unit, or -1.
    auto previous = [&](int32_t from, StartCode* code) {
        for (int32_t c = from; c >= 0; --c) {
            *code = StartCodeAt(bytes + c);
            if (*code == kSequenceHeader || (sequenceSeen && *code != kNoStartCode))
                return c;
        }
        return int32_t{-1};
    };
    StartCode code = kNoStartCode;
    int32_t head = previous(size - 4, &code);
    while (head > 0 && code != kSequenceHeader) {
        StartCode before = kNoStartCode;
        const int32_t at = previous(head - 1, &before);
        const bool sameUnit = at >= 0 && (code == kPictureStart ? before != kPictureStart : before == kSequenceHeader);
        if (!sameUnit)
            break;
        head = at;
        code = before;
    }
    const int32_t keepFrom = head > 0 ? head : size - 3;
    const HRESULT hr = buffer.DiscardFront(static_cast<uint32_t>(keepFrom));
    if (FAILED(hr))
        return hr;
    state = sequenceSeen ? SCAN_UNIT_START : SCAN_SEQUENCE;
    unitStart = NO_POSITION;
    pictureStart = NO_POSITION;
    groupStart = NO_POSITION;
    scanPosition = 0;
    discontinuityPending = true;
    return S_OK;
}

// Takes the start code at `offset` into the unit being built; false when it
// means nothing in the current state.
bool CMpeg12InputStreamCorrector::TakeStartCode(int32_t code, int32_t offset) {
    switch (state) {
        case SCAN_SEQUENCE:
        case SCAN_UNIT_START:
            if (code == kSequenceHeader) {
                unitStart = offset;
                sequenceSeen = true;
                state = SCAN_GROUP;
                return true;
            }
            if (state == SCAN_SEQUENCE)
                return false;
            if (code == kGroupStart) {
                unitStart = groupStart = offset;
                state = SCAN_GROUP_PICTURE;
                return true;
            }
            unitStart = pictureStart = offset;
            state = SCAN_UNIT_END;
            return true;
        case SCAN_GROUP:
            if (code == kGroupStart) {
                groupStart = offset;
                state = SCAN_PICTURE;
                return true;
            }
            // Group headers are optional in MPEG-2: the picture then follows the
            // sequence header directly.
            if (code == kPictureStart) {
                pictureStart = offset;
                state = SCAN_UNIT_END;
                return true;
            }
            return false;
        case SCAN_PICTURE:
        case SCAN_GROUP_PICTURE:
            if (code == kPictureStart) {
                pictureStart = offset;
                state = SCAN_UNIT_END;
                return true;
            }
            return false;
        default:
            return false;
    }
}

HRESULT CMpeg12InputStreamCorrector::Scan(InputUnitInfo* info) {
    const BYTE* bytes = buffer.Data();
    const int32_t size = static_cast<int32_t>(buffer.Size());
    if (!bytes || size < 4)
        return S_FALSE;
    int32_t c = scanPosition;
    while (c <= size - 4) {
        const StartCode code = StartCodeAt(bytes + c);
        if (code == kNoStartCode) {
            ++c;
        } else if (state == SCAN_UNIT_END) {
            return EmitUnit(info, c);
        } else {
            c += TakeStartCode(code, c) ? 4 : 1;
        }
    }
    // The scan resumes at the first position not examined yet: the last bytes,
    // which may begin a start code that the next sample completes. Resuming
    // exactly there (and not always 3 bytes back) keeps the units the same
    // however the stream is cut.
    scanPosition = c;
    return S_FALSE;
}

HRESULT CMpeg12InputStreamCorrector::EmitUnit(InputUnitInfo* info, int32_t end) {
    state = SCAN_UNIT_START;
    scanPosition = end;
    info->data = buffer.Data() + unitStart;
    info->length = end - unitStart;
    info->fromEarlierSamples = end <= latestSampleAt;
    const HRESULT hr = ParseUnitHeaders(info, end);
    unitStart = NO_POSITION;
    groupStart = NO_POSITION;
    pictureStart = NO_POSITION;
    return FAILED(hr) ? hr : S_OK;
}

// Reads only bytes inside the unit, which ends at `end`.
HRESULT CMpeg12InputStreamCorrector::ParseUnitHeaders(InputUnitInfo* info, int32_t end) {
    if (pictureStart == NO_POSITION)
        return E_POINTER;
    const BYTE* bytes = buffer.Data();
    if (groupStart != NO_POSITION) {
        if (end - groupStart < kGroupHeaderBytes || StartCodeAt(bytes + groupStart) != kGroupStart)
            return E_INVALIDARG;
        const uint32_t timeCode = BigEndian32(bytes + groupStart + 4);
        // drop_frame_flag (bit 31) and marker_bit (bit 19) carry no time.
        const uint32_t hours = (timeCode >> 26) & 0x1F;
        const uint32_t minutes = (timeCode >> 20) & 0x3F;
        const uint32_t seconds = (timeCode >> 13) & 0x3F;
        const uint32_t pictures = (timeCode >> 7) & 0x3F;
        const REFERENCE_TIME t = TimeCodeToTicks(hours, minutes, seconds, pictures);
        info->groupTime = t;
        info->groupTimeEnd = t + 1;
        picturesSinceGroup = 0;
    }

    if (end - pictureStart < kPictureHeaderBytes || StartCodeAt(bytes + pictureStart) != kPictureStart)
        return E_INVALIDARG;
    const BYTE* header = bytes + pictureStart + 4;
    const int32_t temporalReference = (int32_t{header[0]} << 2) | (header[1] >> 6);
    const int32_t codingType = (header[1] >> 3) & 0x07;
    if (codingType == 0)  // forbidden
        return E_INVALIDARG;
    info->pictureType = codingType <= 4 ? codingType - 1 : 4;

    // The group's first picture was emitted as number pictureCount -
    // picturesSinceGroup; temporal_reference counts display slots from it.
    const double scale = TicksPerSecond(timeUnit);
    const int64_t displayIndex = int64_t{pictureCount} - picturesSinceGroup + temporalReference;
    info->decodeTime = static_cast<int64_t>(pictureCount * frameDuration * scale);
    info->displayEndTime = static_cast<int64_t>(static_cast<double>(displayIndex + 1) * frameDuration * scale);
    ++pictureCount;
    ++picturesSinceGroup;
    return S_OK;
}

REFERENCE_TIME CMpeg12InputStreamCorrector::TimeCodeToTicks(uint32_t hours, uint32_t minutes, uint32_t seconds,
                                                            uint32_t pictures) const {
    const REFERENCE_TIME wholeSeconds = REFERENCE_TIME{hours} * 3600 + REFERENCE_TIME{minutes} * 60 + seconds;
    REFERENCE_TIME ticks = wholeSeconds * 10000000;
    // Without a frame rate above one a second (or before Initialize) the
    // pictures count is not turned into time.
    if (frameRate > 1.0)
        ticks += static_cast<REFERENCE_TIME>(pictures * 10000000.0 / frameRate);
    return ticks;
}

}  // namespace DIZARE
