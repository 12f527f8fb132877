#pragma once
// Which line of a script a compile message is about, so the editor can mark it.

#include <string>

namespace scopelab {

// The 0-based line of `script` that `message` names, or -1. "line N: ..."
// names line N (from 1). Messages that name
// a keyword ("sin 2nd parameter should be 1,2 or 3", "volume No should be
// +/-1,2 or 3") point at the first line using that keyword whose second
// argument fails the range test; "Over 10 buffers limit" at the first
// assignment whose destination is the eleventh name.
int errorLine(const std::string& script, const std::string& message);

}  // namespace scopelab
