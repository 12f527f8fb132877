// Not part of any test program: the compiler is run on it by the test
// status_is_checked, which expects both calls below to be refused, so that a
// status can only be dropped on purpose (with a cast to void).
#include "base/status.h"

scopelab::Status save();
scopelab::Result<int> load();

void dropsBoth() {
    save();
    load();
}
