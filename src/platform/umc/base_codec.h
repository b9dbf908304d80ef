// UMC::BaseCodec: the interface of every UMC-shaped processing object (engines,
// post-processors, converters): initialise, process one frame, query, close.
#pragma once

#include "platform/umc/media_data.h"
#include "platform/umc/umc_status.h"

namespace UMC {

class BaseCodecParams {
public:
    virtual ~BaseCodecParams() = default;
};

// The memory allocator slot of the kit's codecs. No object of this system
// allocates through it; it exists so that a codec can own one.
class MemoryAllocator {
public:
    virtual ~MemoryAllocator() = default;
};

class BaseCodec {
public:
    BaseCodec() = default;
    BaseCodec(const BaseCodec&) = delete;
    BaseCodec& operator=(const BaseCodec&) = delete;

    // Dynamic type test by class name: true for this class and every base.
    virtual bool IsKindOf(const char* className) const;
    virtual ~BaseCodec();
    virtual Status InitEngine(BaseCodecParams* params) = 0;
    virtual Status ProcessFrame(MediaData* input, MediaData* output) = 0;
    virtual Status GetInfo(BaseCodecParams* info) = 0;
    virtual Status CloseEngine() = 0;
    virtual Status Reset() = 0;
    virtual Status SetParams(BaseCodecParams* params) = 0;

protected:
    MemoryAllocator* allocator_ = nullptr;
    bool ownAllocator_ = false;
};

}  // namespace UMC
