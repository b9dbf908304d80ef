// How many processors this process may run on.
#pragma once

namespace UMC {

// The processors of the process's affinity mask (a job object or `taskset` may
// leave fewer than the machine has); the machine's count when the mask cannot
// be read. Never below 1.
unsigned UsableProcessorCount();

}  // namespace UMC
