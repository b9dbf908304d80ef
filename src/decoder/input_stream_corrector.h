// The input stream corrector: upstream filters cut an MPEG-1/2 video elementary
// stream into samples anywhere, while the engine decodes exactly one picture per
// call. The corrector accumulates the bytes, scans them for start codes and
// hands out one access unit at a time (a sequence header or a group header or
// neither, then exactly one picture), with its picture coding type and times.
#pragma once

#include <cstdint>

#include "codec/simple_buffer.h"
#include "decoder/packet_unwrapper.h"
#include "mediatype/em_media_type.h"
#include "platform/sdk.h"

namespace DIZARE {

inline constexpr int32_t NO_POSITION = -1000;

// Beyond this many buffered bytes no legal coded picture can still be waiting
// for its end: the bytes are dropped and the scan resynchronises.
inline constexpr uint32_t kCorrectorBufferCap = 16u * 1024u * 1024u;

enum ScanState : int32_t {
    SCAN_SEQUENCE = -1000,      // waiting for the first sequence header; bytes before it are skipped
    SCAN_GROUP = -999,          // a group (or, without one, a picture) after the unit's sequence header
    SCAN_PICTURE = -998,        // a picture, after the group that followed the sequence header
    SCAN_GROUP_PICTURE = -997,  // a picture, in a unit that began with a group
    SCAN_UNIT_START = -994,     // the start code that begins the next unit
    SCAN_UNIT_END = -993,       // the start code that ends the current unit
};

// One access unit as ProcessSample describes it. `data` points into the
// corrector's buffer and stays valid until the corrector's next call.
struct InputUnitInfo {
    int32_t reserved = 0;
    int32_t pictureType = 4;  // 0 I, 1 P, 2 B, 3 D, 4 other or not found
    const BYTE* data = nullptr;
    int32_t length = 0;
    REFERENCE_TIME groupTime = 0;     // group time code in 100 ns; NO_TIME without a group header
    REFERENCE_TIME groupTimeEnd = 0;  // groupTime + 1; NO_TIME without a group header
    int64_t displayEndTime = 0;       // end of the picture's display slot, in timeUnit ticks
    int64_t decodeTime = 0;           // start of the picture in emission order, in timeUnit ticks
    // Every byte of the unit came with samples before the latest one: only the
    // start code that closes it came with the latest sample.
    bool fromEarlierSamples = false;
};

class IInputStreamCorrector {
public:
    // Takes the stream's type and the unit of the picture times (0: 100 ns,
    // 1: 90 kHz, 2: 27 MHz, other: seconds). Keeps the buffered bytes, which are
    // scanned again from the start (an in-stream format change).
    virtual HRESULT Initialize(const CEMMediaType* type, int32_t timeUnit) = 0;
    // Appends the sample's bytes (a null sample appends nothing) and scans; of
    // MPEG-1 packets, their payloads only.
    // S_OK: `info` describes the next completed unit; S_FALSE: none is complete;
    // E_POINTER for a sample without a buffer, E_OUTOFMEMORY, E_INVALIDARG for a
    // unit whose headers cannot be parsed (the unit is consumed all the same).
    // Call again with a null sample to take further units the bytes complete.
    // S_FALSE too for the call that dropped bytes at the cap: the units after
    // the gap come from the next call (TakeDiscontinuity then answers true).
    virtual HRESULT ProcessSample(InputUnitInfo* info, IMediaSample* sample) = 0;
    // At the end of the stream: hands out, one per call, the complete units still
    // held, then the unit that no start code has closed (S_OK, its headers parsed
    // within the bytes held), then S_FALSE until new bytes arrive. Of MPEG-1
    // packets, the payload of one that the end cut short counts too.
    virtual HRESULT FinishStream(InputUnitInfo* info) = 0;
    // Empties the buffer and restarts the scan at the first sequence header
    // (after a flush, and at a streaming start after a stop). Counters and type stay.
    virtual void Reset() = 0;
    // True once after bytes were dropped at the buffer cap: the next picture
    // delivered follows a gap in the stream.
    virtual bool TakeDiscontinuity() = 0;

protected:
    ~IInputStreamCorrector() = default;
};

class CMpeg12InputStreamCorrector : public IInputStreamCorrector {
public:
    CMpeg12InputStreamCorrector();
    CMpeg12InputStreamCorrector(const CMpeg12InputStreamCorrector&) = delete;
    CMpeg12InputStreamCorrector& operator=(const CMpeg12InputStreamCorrector&) = delete;
    ~CMpeg12InputStreamCorrector();

    HRESULT Initialize(const CEMMediaType* type, int32_t timeUnit) override;
    HRESULT ProcessSample(InputUnitInfo* info, IMediaSample* sample) override;
    HRESULT FinishStream(InputUnitInfo* info) override;
    void Reset() override;
    bool TakeDiscontinuity() override;

    // For tests and diagnostics.
    ScanState State() const { return static_cast<ScanState>(state); }
    double FrameRate() const { return frameRate; }
    double FrameDuration() const { return frameDuration; }
    uint32_t BufferedBytes() const { return buffer.Size(); }
    uint32_t BufferCapacity() const { return buffer.Capacity(); }
    int32_t PictureCount() const { return pictureCount; }

private:
    HRESULT DropConsumed();
    HRESULT AppendSample(const BYTE* bytes, uint32_t count, bool* dropped);
    HRESULT DropAtCap();
    bool TakeStartCode(int32_t code, int32_t offset);
    HRESULT Scan(InputUnitInfo* info);
    HRESULT EmitUnit(InputUnitInfo* info, int32_t end);
    HRESULT ParseUnitHeaders(InputUnitInfo* info, int32_t end);
    REFERENCE_TIME TimeCodeToTicks(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t pictures) const;

    int32_t state;
    CEMMediaType inputType;
    CDSFSimpleBuffer buffer;
    int32_t unitStart;
    int32_t pictureStart;
    int32_t groupStart;
    int32_t scanPosition;
    int32_t pictureCount;
    int32_t picturesSinceGroup;
    double frameRate;
    double frameDuration;
    int32_t timeUnit;
    bool sequenceSeen = false;  // since Initialize or Reset: where the scan resumes after the cap
    bool discontinuityPending = false;
    bool packetInput = false;  // samples are MPEG-1 packets: their payload is the stream
    CMpeg1PacketUnwrapper unwrapper;
    int32_t latestSampleAt = 0;  // where the latest sample's bytes begin in the buffer
};

}  // namespace DIZARE
