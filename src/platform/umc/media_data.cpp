#include "platform/umc/media_data.h"

namespace UMC {

Status MediaData::Close() {
    buffer_ = nullptr;
    data_ = nullptr;
    bufferSize_ = 0;
    dataSize_ = 0;
    start_ = -1.0;
    end_ = -1.0;
    frameType_ = NONE_PICTURE;
    mark_ = 0;
    return UMC_OK;
}

Status MediaData::SetBufferPointer(uint8_t* buffer, size_t size) {
    // A refused buffer must not leave the previous one in place: its owner may
    // just have freed it, and a later SetDataSize would then describe freed bytes.
    buffer_ = buffer;
    data_ = buffer;
    bufferSize_ = buffer ? size : 0;
    dataSize_ = 0;
    return buffer ? UMC_OK : UMC_ERR_NULL_PTR;
}

Status MediaData::SetDataSize(size_t bytes) {
    if (!buffer_)
        return UMC_ERR_NULL_PTR;
    const size_t offset = static_cast<size_t>(data_ - buffer_);
    if (bytes > bufferSize_ - offset)
        return UMC_ERR_INVALID_PARAMS;
    dataSize_ = bytes;
    return UMC_OK;
}

Status MediaData::MoveDataPointer(size_t bytes) {
    if (!buffer_)
        return UMC_ERR_NULL_PTR;
    if (bytes > dataSize_)
        return UMC_ERR_INVALID_PARAMS;
    data_ += bytes;
    dataSize_ -= bytes;
    return UMC_OK;
}

Status MediaData::SetTime(double start, double end) {
    start_ = start;
    end_ = end;
    return UMC_OK;
}

Status MediaData::GetTime(double& start, double& end) const {
    start = start_;
    end = end_;
    return UMC_OK;
}

}  // namespace UMC
