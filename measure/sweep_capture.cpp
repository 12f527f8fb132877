/*
 * Fills a preallocated buffer block by block until it holds one pass, and separately sums whole
 * passes sample by sample so that their mean can be taken.
 */
#include "measure/sweep_capture.h"

#include <algorithm>

namespace scopelab {

SweepCapture::SweepCapture(int64_t length) : samples_(static_cast<size_t>(std::max<int64_t>(length, 0)), 0.0f) {}

void SweepCapture::take(const float* block, int32_t frames) {
    const int64_t length = this->length();
    if (position_ >= length || frames <= 0) return;
    // The last block may overrun the pass: with length 1000, position 960 and 64 frames, 40
    // samples are copied and the pass completes.
    const int64_t n = std::min<int64_t>(frames, length - position_);
    std::copy(block, block + n, samples_.begin() + position_);
    position_ += n;
    if (position_ == length) complete_.store(true, std::memory_order_release);
}

void SweepCapture::restart() {
    // The old samples stay in place until the next pass overwrites them.
    position_ = 0;
    complete_.store(false, std::memory_order_release);
}

bool SweepAverage::add(const std::vector<float>& pass) {
    if (pass.size() != sum_.size()) return false;
    for (size_t i = 0; i < sum_.size(); ++i) sum_[i] += pass[i];
    ++passes_;
    return true;
}

std::vector<double> SweepAverage::mean() const {
    std::vector<double> m(sum_.size(), 0.0);
    if (passes_ == 0) return m;
    const double scale = 1.0 / passes_;
    for (size_t i = 0; i < sum_.size(); ++i) m[i] = sum_[i] * scale;
    return m;
}

}  // namespace scopelab
