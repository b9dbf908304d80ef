// The SSE2 input kernels (x86 builds; every x86 build here has SSE2).
#pragma once

#include "encoder/input_kernels.h"

// Replaces the entries of `kernels` that have an SSE2 version; nothing
// without SSE2.
void InitSse2InputKernels(InputKernels& kernels);
