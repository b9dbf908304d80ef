// Edits of coded MPEG-1/2 pictures at fixed places of their headers: the
// encoding engine states the bit rate, VBV size and vbv_delay itself, because
// it adds user data and stuffing that libavcodec does not know about. Internal
// to the UMC-shaped layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UMC {

// Writes `count` bits (1..32) of `value` at bit `offset`, most significant first.
void WriteBits(uint8_t* bytes, size_t offset, int count, uint32_t value);

// The fields the engine states in a sequence header at `header` (its start
// code) and, for MPEG-2, in the sequence_extension that follows before the
// group start code: bit_rate (in 400 bit/s), vbv_buffer_size (in 16 384
// bits) and, for MPEG-1, constrained_parameters_flag. False when the header
// or the MPEG-2 extension is not there.
struct SequenceFields {
    uint32_t bitRateValue = 0;
    uint32_t vbvBufferSize = 0;
    bool constrainedParameters = false;
};
bool ReadSequenceFields(const uint8_t* bytes, size_t size, size_t header, bool mpeg2, SequenceFields* fields);
bool WriteSequenceFields(uint8_t* bytes, size_t size, size_t header, bool mpeg2, const SequenceFields& fields);

// vbv_delay of the picture header whose start code is at `picture`.
bool ReadVbvDelay(const uint8_t* bytes, size_t size, size_t picture, uint32_t* delay);
bool WriteVbvDelay(uint8_t* bytes, size_t size, size_t picture, uint32_t delay);

}  // namespace UMC
