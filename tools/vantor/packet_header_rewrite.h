// A source that sends whole MPEG-1 system packets may also send them without
// their time stamps, as a multiplexer that stamps nothing would have written
// them: what a decoder must then time from elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::tool {

// Appends to `out` the packet header at `header` (its start code up to the
// first payload byte, `size` bytes) with its stuffing, PTS and DTS taken out
// and packet_length shortened to match; the STD buffer field stays. A header
// that does not parse is appended as it is.
void AppendHeaderWithoutTimeStamps(const uint8_t* header, size_t size, std::vector<uint8_t>* out);

}  // namespace vantor::tool
