/*
 * Averages power frames into rows of levels and keeps the newest rows in a ring of 16-bit cells.
 * frame() adds into sum_ until a row is full, then converts it to dB and writes it at next_; the
 * readers count back from there by age. Because the mean is taken in power, the logarithm comes
 * only after the last frame of a row.
 */
#include "analysis/spectrogram_history.h"

#include <algorithm>
#include <cmath>

namespace scopelab {
namespace {

// Rounds to hundredths of a dB: a power of 0.5 is about -3.0103 dB and gives -301. The clamp
// bounds the result at 32000 either way, inside int16_t, even for infinite power.
int16_t centiDb(float power) {
    // NaN fails the comparison and is kept as the floor too.
    const float dB = power > 0 ? 10.0f * std::log10(power) : SpectrogramHistory::kFloorDb;
    const float clamped = dB >= -SpectrogramHistory::kFloorDb ? -SpectrogramHistory::kFloorDb
                          : dB > SpectrogramHistory::kFloorDb ? dB
                                                              : SpectrogramHistory::kFloorDb;
    return static_cast<int16_t>(std::lround(clamped * 100.0f));
}

}  // namespace

SpectrogramHistory::SpectrogramHistory(const AnalyserSettings& settings, int channel, double seconds)
    : channel_(channel), bins_(settings.fftLength / 2 + 1) {
    const double fps = settings.framesPerSecond();
    // Rounding up keeps the row rate at or below the limit: 375 frames a second give ceil(3.75) =
    // 4 frames a row, 93.75 rows a second.
    framesPerRow_ = std::max(1, static_cast<int>(std::ceil(fps / kMaxRowsPerSecond)));
    rowSeconds_ = framesPerRow_ / fps;
    capacity_ = static_cast<int>(std::ceil(seconds / rowSeconds_)) + 1;
    cells_.assign(static_cast<size_t>(capacity_) * static_cast<size_t>(bins_), static_cast<int16_t>(kFloorDb * 100));
    sum_.assign(static_cast<size_t>(bins_), 0.0f);
}

void SpectrogramHistory::frame(const float* left, const float* right, int bins) {
    if (hold_ || bins != bins_) return;
    const float* p = channel_ == 0 ? left : right;
    for (int j = 0; j < bins_; ++j) sum_[static_cast<size_t>(j)] += p[j];
    if (++inSum_ < framesPerRow_) return;
    int16_t* row = cells_.data() + static_cast<size_t>(next_) * static_cast<size_t>(bins_);
    const float scale = 1.0f / static_cast<float>(framesPerRow_);
    for (int j = 0; j < bins_; ++j) {
        row[j] = centiDb(sum_[static_cast<size_t>(j)] * scale);
        sum_[static_cast<size_t>(j)] = 0.0f;
    }
    inSum_ = 0;
    next_ = (next_ + 1) % capacity_;
    // Stops at capacity_, from where each new row overwrites the oldest, while added_ goes on
    // counting.
    rows_ = std::min(rows_ + 1, capacity_);
    ++added_;
}

void SpectrogramHistory::setHold(bool hold) {
    hold_ = hold;
    // A row half built before the hold would mix times far apart.
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    inSum_ = 0;
}

// The cells keep their old levels; rows_ at 0 is what puts them out of the readers' range. A hold
// stays in force.
void SpectrogramHistory::clear() {
    rows_ = 0;
    added_ = 0;
    next_ = 0;
    inSum_ = 0;
    std::fill(sum_.begin(), sum_.end(), 0.0f);
}

const int16_t* SpectrogramHistory::cellsOf(int age) const {
    // The remainder of a negative number is negative or zero in C++, so capacity_ is added: with
    // capacity_ 5, next_ 1 and age 3, -3 becomes row 2.
    const int index = ((next_ - 1 - age) % capacity_ + capacity_) % capacity_;
    return cells_.data() + static_cast<size_t>(index) * static_cast<size_t>(bins_);
}

void SpectrogramHistory::row(int age, float* dB) const {
    const int16_t* row = cellsOf(age);
    for (int j = 0; j < bins_; ++j) dB[j] = static_cast<float>(row[j]) * 0.01f;
}

void SpectrogramHistory::loudest(int age, int count, float* dB) const {
    // The levels are kept in dB, which orders them as their powers.
    row(age, dB);
    for (int a = age + 1; a < age + count; ++a) {
        const int16_t* row = cellsOf(a);
        for (int j = 0; j < bins_; ++j) dB[j] = std::max(dB[j], static_cast<float>(row[j]) * 0.01f);
    }
}

}  // namespace scopelab
