#include "engine/sine_block.h"

#include <cmath>

namespace scopelab {
namespace {

void sineLibrary(float* values, int32_t n) {
    for (int32_t j = 0; j < n; ++j) values[j] = std::sin(values[j]);
}

struct KernelChoice {
    bool wide = false, widest = false;
};

// No vector form is built yet: every sample goes to the library.
KernelChoice chooseKernels() { return {}; }

// Chosen once at load time, before any block can run.
const KernelChoice kKernels = chooseKernels();

}  // namespace

SineKernel bestSineKernel() {
    if (kKernels.widest) return SineKernel::kWidest;
    return kKernels.wide ? SineKernel::kWide : SineKernel::kLibrary;
}

bool sineKernelAvailable(SineKernel kernel) {
    switch (kernel) {
        case SineKernel::kLibrary: return true;
        case SineKernel::kWide: return kKernels.wide;
        case SineKernel::kWidest: return kKernels.widest;
    }
    return false;
}

const char* sineKernelName(SineKernel kernel) {
    switch (kernel) {
        case SineKernel::kLibrary: return "library (1 lane)";
        case SineKernel::kWide: return "AVX2+FMA (4 lanes)";
        case SineKernel::kWidest: return "AVX-512 (8 lanes)";
    }
    return "unknown";
}

void sineInPlace(float* values, int32_t n, SineKernel kernel) {
    if (!sineKernelAvailable(kernel)) kernel = SineKernel::kLibrary;
    sineLibrary(values, n);
}

}  // namespace scopelab
