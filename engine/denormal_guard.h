#pragma once
// Runs a scope with flush-to-zero and denormals-are-zero set in the floating
// point control register of the calling thread, and restores the caller's
// setting when the scope ends. Decaying filter states then become exact zeros
// instead of subnormal numbers, which many processors handle far more slowly;
// results differ from strict IEEE arithmetic only below 1.2e-38 (float) and
// 2.2e-308 (double).
//
// Thread safety: changes only the calling thread's control register.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace scopelab {

class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr uint32_t kFlushToZero = 0x8000;       // MXCSR.FTZ
    static constexpr uint32_t kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
#elif defined(__aarch64__)
    static constexpr uint64_t kFlushToZero = uint64_t{1} << 24;  // FPCR.FZ
    DenormalGuard() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const uint64_t flushing = saved_ | kFlushToZero;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushing));
    }
    ~DenormalGuard() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }
#else
    DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(__SSE__) || defined(__x86_64__)
    uint32_t saved_;
#elif defined(__aarch64__)
    uint64_t saved_;
#endif
};

}  // namespace scopelab
