/*
 * Searches for 00 00 01 by its third byte, so a value above 1 there rules out three positions at
 * once; the search for one code resumes the plain search one byte past each other hit.
 */
#include "mpeg/start_codes.h"

namespace vantor::mpeg {

size_t FindStartCode(const uint8_t* bytes, size_t size, size_t from) {
    for (size_t at = from; at < size && size - at >= 4; ++at) {
        if (bytes[at + 2] > 1) {
            at += 2;  // no prefix can begin at `at`, `at + 1` or `at + 2`
            continue;
        }
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
            return at;
    }
    return kNoStartCode;
}

size_t FindStartCodeOf(const uint8_t* bytes, size_t size, uint8_t code, size_t from) {
    for (size_t at = FindStartCode(bytes, size, from); at != kNoStartCode; at = FindStartCode(bytes, size, at + 1))
        if (bytes[at + 3] == code)
            return at;
    return kNoStartCode;
}

}  // namespace vantor::mpeg
