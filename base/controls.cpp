/*
 * Turns a readout's stored float into text on demand, once the block cycle check has passed.
 */
#include "base/controls.h"

#include "base/number_text.h"

namespace scopelab {

std::string ReadoutField::stringValue() const {
    contracts::requireOutsideBlockCycle("a readout's text is made where it is shown, never inside the block cycle");
    return fixed6(static_cast<double>(floatValue()));
}

}  // namespace scopelab
