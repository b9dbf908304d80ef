// Status codes of the UMC-shaped classes: signed 32-bit, 0 success, negatives
// failures, -996 "no output this time".
#pragma once

#include <cstdint>

namespace UMC {

typedef int32_t Status;

enum : Status {
    UMC_OK = 0,
    UMC_ERR_FAILED = -999,
    UMC_ERR_NOT_ENOUGH_DATA = -996,
    UMC_ERR_NULL_PTR = -995,
    UMC_ERR_ALLOC = -994,
    UMC_ERR_NOT_ENOUGH_BUFFER = -993,
    UMC_ERR_UNSUPPORTED = -882,
    UMC_ERR_NOT_IMPLEMENTED = -878,
    UMC_ERR_INVALID_PARAMS = -876,
};

}  // namespace UMC
