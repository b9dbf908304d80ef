// CMPEG12RefEncoderBitStream: the reference encoder's bit writer. It appends
// bits most significant first into the output that the encoder points it at.
// Bytes that do not fit are not stored but still counted, so that the encoder
// can tell a picture that overflowed its buffer and refuse it as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/simple_buffer.h"

class CMPEG12RefEncoder;

class CMPEG12RefEncoderBitStream {
public:
    explicit CMPEG12RefEncoderBitStream(CMPEG12RefEncoder* encoder) : encoder(encoder) {}
    CMPEG12RefEncoderBitStream(const CMPEG12RefEncoderBitStream&) = delete;
    CMPEG12RefEncoderBitStream& operator=(const CMPEG12RefEncoderBitStream&) = delete;
    virtual ~CMPEG12RefEncoderBitStream();

    // Starts writing at `data` with room for `capacity` bytes (the buffer stays
    // the caller's); the counts restart at 0 on a byte boundary.
    void Point(uint8_t* data, size_t capacity);
    // No output: everything written from now on is only counted.
    void Reset() { Point(nullptr, 0); }

    // The low `count` (0..32) bits of `value`, most significant first.
    void WriteBits(int count, uint32_t value) {
        if (count <= 0)
            return;
        pending = (pending << count) | (value & ((uint64_t{2} << (count - 1)) - 1));
        pendingBits += count;
        if (pendingBits >= 32)
            Flush32();
    }
    // `count` codes of lengths[i] (1..32) bits, each without bits above its
    // length, in order: the block writers gather a block's codes first, so
    // that the accumulator stays in registers while they go out.
    void WriteCodes(const uint32_t* codes, const uint8_t* lengths, int count) {
        uint64_t bits = pending;
        int n = pendingBits;
        for (int i = 0; i < count; ++i) {
            bits = (bits << lengths[i]) | codes[i];
            n += lengths[i];
            if (n >= 32) {
                n -= 32;
                StoreWord(static_cast<uint32_t>(bits >> n));
            }
        }
        pending = bits;
        pendingBits = n;
    }
    // Zero bits up to the next byte boundary.
    void AlignToByte() {
        if (pendingBits % 8 != 0)
            WriteBits(8 - pendingBits % 8, 0);
        while (pendingBits >= 8) {
            pendingBits -= 8;
            PutByte(static_cast<uint8_t>(pending >> pendingBits));
        }
    }

    // Bytes completed since Point, including those that did not fit.
    int64_t ByteCount() const { return byteCount + pendingBits / 8; }
    // Free positions in the byte being filled: 8 when it is empty.
    int BitsLeft() const { return 8 - pendingBits % 8; }
    // Bits written since Point: 8 * bytes + the bits of the byte being filled.
    int64_t BitCount() const { return 8 * byteCount + pendingBits; }
    size_t Capacity() const { return static_cast<size_t>(end - start); }
    // Whether a byte was dropped because the output was full.
    bool Overflowed() const { return ByteCount() > static_cast<int64_t>(Capacity()); }

protected:
    void PutByte(uint8_t byte) {
        if (position < end)
            *position++ = byte;
        ++byteCount;
    }
    // Moves the oldest 32 pending bits out as four bytes.
    void Flush32() {
        pendingBits -= 32;
        StoreWord(static_cast<uint32_t>(pending >> pendingBits));
    }
    void StoreWord(uint32_t word) {
        if (end - position >= 4) {
            position[0] = static_cast<uint8_t>(word >> 24);
            position[1] = static_cast<uint8_t>(word >> 16);
            position[2] = static_cast<uint8_t>(word >> 8);
            position[3] = static_cast<uint8_t>(word);
            position += 4;
            byteCount += 4;
        } else {
            for (int shift = 24; shift >= 0; shift -= 8)
                PutByte(static_cast<uint8_t>(word >> shift));
        }
    }

    CMPEG12RefEncoder* encoder;
    // Bits written but not yet stored, in the low pendingBits (< 32) bits:
    // whole bytes first, then the byte being filled.
    uint64_t pending = 0;
    int pendingBits = 0;
    int64_t byteCount = 0;
    uint8_t* start = nullptr;
    uint8_t* position = nullptr;
    uint8_t* end = nullptr;
    CDSFSimpleBuffer spare;  // kept for the layout of the record; never used
};
