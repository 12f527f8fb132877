#pragma once
// Where the offline driver's input blocks come from.
//
// Thread safety: used by one thread at a time (the offline driver's caller).

#include <cstdint>
#include <memory>

namespace scopelab {

class OfflineInput {
public:
    virtual ~OfflineInput() = default;
    // Fills n samples of each channel at `rate` samples per second.
    virtual void read(float* left, float* right, int32_t n, int32_t rate) = 0;
};

class SilenceInput : public OfflineInput {
public:
    void read(float* left, float* right, int32_t n, int32_t) override {
        for (int32_t j = 0; j < n; ++j) left[j] = right[j] = 0.0f;
    }
};

}  // namespace scopelab
