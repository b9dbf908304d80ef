/*
 * Holds raw frames between their arrival in display order and their use in coding order. Storing
 * copies a frame into the first free slot and numbers it from a running count; fetching by that
 * number copies the planes out and frees the slot. A slot's display number doubles as its state:
 * negative means free. Slots must be allocated before a frame can be stored, and allocating again
 * discards whatever was held.
 */
#include "refencoder/ref_encoder_frame_store.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "codec/allocation.h"
#include "platform/umc/video_data.h"

CodecStatus CMPEG12RefEncoderFrameStore::Allocate(int32_t slotCount, int32_t width, int32_t height, int32_t chromaWidth,
                                                  int32_t chromaHeight) {
    Free();
    if (slotCount < 1 || width < 1 || height < 1 || chromaWidth < 1 || chromaHeight < 1)
        return CODEC_ERR_INVALID_PARAMS;
    if (!slots.Allocate(static_cast<size_t>(slotCount)))
        return REFENC_E_OUTOFMEMORY;
    planeWidth[0] = width;
    planeHeight[0] = height;
    // Both chroma planes share one size; every plane is stored without padding, so its width is
    // also its line pitch.
    for (int p = 1; p < 3; ++p) {
        planeWidth[p] = chromaWidth;
        planeHeight[p] = chromaHeight;
    }
    for (Slot& slot : std::span(slots.get(), slots.size())) {
        slot.displayNumber = -1;
        for (int p = 0; p < 3; ++p) {
            slot.plane[p] = static_cast<uint8_t*>(
                vantor::AllocBytes(static_cast<size_t>(planeWidth[p]) * static_cast<size_t>(planeHeight[p])));
            if (!slot.plane[p]) {
                Free();
                return REFENC_E_OUTOFMEMORY;
            }
        }
    }
    storedCount = 0;
    return CODEC_OK;
}

void CMPEG12RefEncoderFrameStore::Free() {
    // The planes go first, since the slots hold the pointers to them.
    for (size_t i = 0; i < slots.size(); ++i)
        for (uint8_t* plane : slots[i].plane)
            vantor::FreeBytes(plane);
    slots.Free();
    storedCount = 0;
}

int32_t CMPEG12RefEncoderFrameStore::FreeSlotCount() const {
    int32_t free = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        free += slots[i].displayNumber < 0 ? 1 : 0;
    return free;
}

bool CMPEG12RefEncoderFrameStore::HasFrame(int32_t displayNumber) const {
    // Without the sign test, asking for -1 would match a free slot.
    for (size_t i = 0; i < slots.size(); ++i)
        if (displayNumber >= 0 && slots[i].displayNumber == displayNumber)
            return true;
    return false;
}

CodecStatus CMPEG12RefEncoderFrameStore::StoreFrame(UMC::VideoData* frame) {
    if (!frame)
        return REFENC_E_POINTER;
    Slot* slot = nullptr;
    for (size_t i = 0; i < slots.size() && !slot; ++i)
        if (slots[i].displayNumber < 0)
            slot = &slots[i];
    if (!slot)
        return REFENC_E_INVALIDARG;
    // All three planes are checked before any is copied, so a refused frame takes neither a slot
    // nor a number.
    for (int p = 0; p < 3; ++p) {
        if (frame->GetNumPlanes() <= p)
            return CODEC_ERR_FAILED;
        if (!frame->GetPlane(p).data)
            return CODEC_ERR_NULL_POINTER;
    }
    for (int p = 0; p < 3; ++p) {
        const UMC::PlaneInfo& in = frame->GetPlane(p);
        uint8_t* out = slot->plane[p];
        const int32_t w = planeWidth[p], h = planeHeight[p];
        // One piece only when the input is laid out exactly like the slot; a
        // size that merely matches (another pitch, fewer rows) goes line by line.
        if (in.pitch == w && in.height == h && in.width <= w) {
            std::memcpy(out, in.data, static_cast<size_t>(w) * static_cast<size_t>(h));
            continue;
        }
        // Larger input is cropped to the slot; smaller input is padded below by repeating its
        // edge.
        const int32_t rows = std::clamp(in.height, 0, h), cols = std::clamp(in.width, 0, w);
        // An empty plane has no edge sample to repeat: `cols - 1` or `rows - 1` would be -1.
        if (rows == 0 || cols == 0) {
            std::memset(out, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
            continue;
        }
        const uint8_t* src = in.data;
        for (int32_t y = 0; y < rows; ++y, src += in.pitch) {
            uint8_t* line = out + static_cast<size_t>(y) * static_cast<size_t>(w);
            std::memcpy(line, src, static_cast<size_t>(cols));
            // With w = 352 and cols = 350, samples 350 and 351 repeat sample 349.
            std::memset(line + cols, line[cols - 1], static_cast<size_t>(w - cols));
        }
        for (int32_t y = rows; y < h; ++y)
            std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(w),
                        out + static_cast<size_t>(rows - 1) * static_cast<size_t>(w), static_cast<size_t>(w));
    }
    // Numbering comes last and is what marks the slot taken. Fetching never lowers the count, so
    // with two slots the third frame stored is still number 2.
    slot->displayNumber = storedCount++;
    return CODEC_OK;
}

CodecStatus CMPEG12RefEncoderFrameStore::FetchFrame(int32_t displayNumber, const PlaneSet* destination) {
    if (!destination)
        return REFENC_E_POINTER;
    if (displayNumber < 0)
        return REFENC_E_INVALIDARG;
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        if (slot.displayNumber != displayNumber)
            continue;
        for (int p = 0; p < 3; ++p)
            std::memcpy(destination->plane[p], slot.plane[p],
                        static_cast<size_t>(planeWidth[p]) * static_cast<size_t>(planeHeight[p]));
        // Each frame can be fetched once; a second request for its number ends in
        // REFENC_E_INVALIDARG.
        slot.displayNumber = -1;
        return CODEC_OK;
    }
    return REFENC_E_INVALIDARG;
}
