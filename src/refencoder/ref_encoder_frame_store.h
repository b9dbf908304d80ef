// CMPEG12RefEncoderFrameStore: the input frames the reference encoder holds
// until it codes them, in M + 1 slots (M the anchor distance), each with the
// display number it was stored under (-1: free).
#pragma once

#include <cstdint>

#include "codec/codec_status.h"
#include "refencoder/ref_encoder_memory.h"
#include "refencoder/ref_encoder_types.h"

namespace UMC {
class VideoData;
}

class CMPEG12RefEncoderFrameStore {
public:
    CMPEG12RefEncoderFrameStore() = default;
    CMPEG12RefEncoderFrameStore(const CMPEG12RefEncoderFrameStore&) = delete;
    CMPEG12RefEncoderFrameStore& operator=(const CMPEG12RefEncoderFrameStore&) = delete;
    ~CMPEG12RefEncoderFrameStore() { Free(); }

    // `slotCount` free slots of planes width x height and chromaWidth x
    // chromaHeight; the stored-frame count restarts at 0. E_OUTOFMEMORY leaves
    // the store empty.
    CodecStatus Allocate(int32_t slotCount, int32_t width, int32_t height, int32_t chromaWidth, int32_t chromaHeight);
    void Free();

    // Copies the three planes Y, Cb, Cr of `frame` into the first free slot
    // under the next display number (the frame stays the caller's). Samples
    // beyond the frame's width or height repeat its last column and row.
    // E_POINTER for null, E_INVALIDARG without a free slot, CODEC_ERR_FAILED
    // for a frame of fewer than three planes, CODEC_ERR_NULL_POINTER for a
    // plane without data.
    CodecStatus StoreFrame(UMC::VideoData* frame);
    // Copies the frame of display number `displayNumber` into `destination`
    // and frees its slot. E_POINTER for null, E_INVALIDARG for a negative or
    // absent number.
    CodecStatus FetchFrame(int32_t displayNumber, const PlaneSet* destination);

    // Whether a frame of this display number is held.
    bool HasFrame(int32_t displayNumber) const;
    // Frames stored since Allocate.
    int32_t StoredCount() const { return storedCount; }
    int32_t SlotCount() const { return static_cast<int32_t>(slots.size()); }
    int32_t FreeSlotCount() const;

private:
    struct Slot {
        uint8_t* plane[3];
        int32_t displayNumber;
    };

    refenc::OwnedArray<Slot> slots;
    int32_t planeWidth[3] = {};
    int32_t planeHeight[3] = {};
    int32_t storedCount = 0;
};
