// UMC::MediaData: describes a buffer of compressed data (an access unit, a coded
// picture) without owning it. The buffer stays the caller's; the descriptor only
// points into it until Close or the next SetBufferPointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/umc/umc_status.h"

namespace UMC {

enum FrameType : int32_t {
    NONE_PICTURE = 0,
    I_PICTURE = 1,
    P_PICTURE = 2,
    B_PICTURE = 3,
    D_PICTURE = 4,
};

class MediaData {
public:
    MediaData() = default;
    MediaData(const MediaData&) = delete;
    MediaData& operator=(const MediaData&) = delete;
    virtual ~MediaData() = default;

    // Forgets the buffer: no pointer, sizes 0, time (-1, -1), frame type none, mark 0.
    virtual Status Close();

    // Points at `size` bytes of the caller's; the data starts at the buffer and
    // is empty. A null pointer is refused (UMC_ERR_NULL_PTR), whatever the size;
    // a refusal leaves no buffer (the previous one is forgotten too).
    virtual Status SetBufferPointer(uint8_t* buffer, size_t size);
    // Bytes of data from the data pointer on: UMC_ERR_NULL_PTR without a buffer,
    // UMC_ERR_INVALID_PARAMS past its end.
    Status SetDataSize(size_t bytes);
    // Moves the data pointer forward (bytes consumed): UMC_ERR_NULL_PTR without
    // a buffer, UMC_ERR_INVALID_PARAMS past the data.
    Status MoveDataPointer(size_t bytes);

    uint8_t* GetBufferPointer() const { return buffer_; }
    uint8_t* GetDataPointer() const { return data_; }
    size_t GetBufferSize() const { return bufferSize_; }
    size_t GetDataSize() const { return dataSize_; }

    Status SetTime(double start, double end = 0.0);
    Status GetTime(double& start, double& end) const;
    double GetTime() const { return start_; }

    void SetFrameType(FrameType type) { frameType_ = type; }
    FrameType GetFrameType() const { return frameType_; }

    // A caller's value that a decoder carries from the unit to the picture the
    // unit codes, across the reorder delay; 0 unless set.
    void SetMark(uint32_t mark) { mark_ = mark; }
    uint32_t GetMark() const { return mark_; }

protected:
    uint8_t* buffer_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t bufferSize_ = 0;
    size_t dataSize_ = 0;
    double start_ = -1.0;
    double end_ = -1.0;
    FrameType frameType_ = NONE_PICTURE;
    uint32_t mark_ = 0;
};

}  // namespace UMC
