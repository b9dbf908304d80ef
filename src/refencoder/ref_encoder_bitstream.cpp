/*
 * Restarts the bit writer on a given buffer; null data means zero room, whatever `capacity` says.
 */
#include "refencoder/ref_encoder_bitstream.h"

CMPEG12RefEncoderBitStream::~CMPEG12RefEncoderBitStream() = default;

void CMPEG12RefEncoderBitStream::Point(uint8_t* data, size_t capacity) {
    start = data;
    position = data;
    end = data ? data + capacity : data;
    pending = 0;
    pendingBits = 0;
    byteCount = 0;
}
