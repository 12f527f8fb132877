/*
 * Keeps a per-thread depth of block cycle marks for the checks to read, and ends the program when
 * a rule is broken.
 */
#include "base/contracts.h"

#include <cstdio>
#include <cstdlib>

namespace scopelab::contracts {
namespace {

// A count rather than a flag, so leaving an inner scope keeps the outer mark.
thread_local int cycleDepth = 0;

}  // namespace

bool insideBlockCycle() { return cycleDepth > 0; }

BlockCycleScope::BlockCycleScope() { ++cycleDepth; }
BlockCycleScope::~BlockCycleScope() { --cycleDepth; }

void broken(const char* rule, const char* function) {
    std::fprintf(stderr, "scopelab: broken rule in %s: %s\n", function, rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace scopelab::contracts
