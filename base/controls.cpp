#include "base/controls.h"

#include "base/number_text.h"

namespace scopelab {

std::string ReadoutField::stringValue() const { return fixed6(static_cast<double>(floatValue())); }

}  // namespace scopelab
