#pragma once
// Asks for real-time scheduling of the calling thread where the system allows
// it; where it does not, the thread simply keeps its normal priority.
//
// Thread safety: acts on the calling thread only.

namespace scopelab {

// True when the thread now runs (or already ran) with a real-time policy.
bool requestRealtimeScheduling();

}  // namespace scopelab
