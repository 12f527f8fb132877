#include "base/contracts.h"

#include <cstdio>
#include <cstdlib>

namespace scopelab::contracts {
namespace {

thread_local int cycleDepth = 0;

}  // namespace

bool insideBlockCycle() { return cycleDepth > 0; }

BlockCycleScope::BlockCycleScope() { ++cycleDepth; }
BlockCycleScope::~BlockCycleScope() { --cycleDepth; }

void broken(const char* rule, const std::source_location& where) {
    std::fprintf(stderr, "scopelab: broken rule in %s: %s\n", where.function_name(), rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace scopelab::contracts
