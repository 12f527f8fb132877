#pragma once
// The most a core sums: a multiply, then an add, per lane (never fused), each
// vector of products reading one vector from L1 against a broadcast factor,
// in tiles of accumulators held in registers, as the FIR kernels do. The
// figure the kernels' and the distortion fit's speeds are set against.
//
// Thread safety: plain functions; the cached figure is measured once, on
// first use, under a function-local static.

#include <cstdint>

namespace scopelab::bench {

struct LimitKind {
    int32_t lanes = 8;  // 8 or 16 floats, or 8 doubles
    bool isDouble = false;
};

// Whether this processor has the vectors `kind` needs.
bool multiplyAddLimitRuns(LimitKind kind);

// One run of the limit loop; returns the products it summed.
double multiplyAddLimitRun(LimitKind kind);

// The limit in 10^9 products a second, measured once on this machine (the
// best of a few short runs); 0 where it does not run.
double multiplyAddLimitGmacs(LimitKind kind);

}  // namespace scopelab::bench
