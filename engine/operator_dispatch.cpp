/*
 * Maps each opcode of a command to the function that runs it. One constant list pairs opcodes with
 * small adapters that pick from the operator context just the arguments each operator takes. At
 * compile time that list is turned into an array indexed by opcode, so a lookup on the audio
 * thread is a bounds check and one load, while the list itself stays available for enumeration.
 */
#include "engine/operator_dispatch.h"

#include <array>

#include "engine/generators.h"
#include "engine/operators.h"

namespace scopelab {
namespace {

// Filled by position, so the order must stay that of IirCoefficientSet's fields.
IirCoefficientSet iirSet(const NetworkSnapshot& n) { return {n.a1, n.a2, n.b0, n.b1, n.b2}; }

// The lambdas must capture nothing, or they no longer convert to the plain function pointer
// OperatorRun.
constexpr OperatorEntry kOperators[] = {
    {kOpGain, [](const CommandBlock& c, const OperatorContext& x) { return runGain(c, x.vars); }},
    {kOpAdd, [](const CommandBlock& c, const OperatorContext& x) { return runAdd(c, x.vars); }},
    {kOpVolume, [](const CommandBlock& c, const OperatorContext& x) { return runVolume(c, x.vars); }},
    {kOpSin, [](const CommandBlock& c, const OperatorContext& x) { return runSin(c, x.state, x.vars); }},
    {kOpMul, [](const CommandBlock& c, const OperatorContext& x) { return runMul(c, x.vars); }},
    {kOpIir1,
     [](const CommandBlock& c, const OperatorContext& x) {
         // Both IIR opcodes use the same coefficients, but each has its own delay pair, newer
         // element first, so their histories stay separate.
         return runIir(c, iirSet(x.network), x.state.z11, x.state.z12, x.vars);
     }},
    {kOpIir2,
     [](const CommandBlock& c, const OperatorContext& x) {
         return runIir(c, iirSet(x.network), x.state.z21, x.state.z22, x.vars);
     }},
    {kOpFir1,
     [](const CommandBlock& c, const OperatorContext& x) {
         // The taps and workspace are shared with "fir2"; only the delay line differs. The
         // workspace pointer is dereferenced here, so it must be set before a FIR command runs.
         return runFir(c, x.block.taps, x.state.firbuf1.data(), *x.block.fir, x.vars);
     }},
    {kOpFir2,
     [](const CommandBlock& c, const OperatorContext& x) {
         return runFir(c, x.block.taps, x.state.firbuf2.data(), *x.block.fir, x.vars);
     }},
    {kOpPulse, [](const CommandBlock& c, const OperatorContext& x) { return runPulse(c, x.state, x.vars); }},
    {kOpChirp, [](const CommandBlock& c, const OperatorContext& x) { return runChirp(c, x.state, x.vars); }},
    {kOpAve, [](const CommandBlock& c, const OperatorContext& x) { return runAve(c, x.state, x.vars); }},
    {kOpVfo, [](const CommandBlock& c, const OperatorContext& x) { return runVfo(c, x.state, x.vars); }},
    {kOpTg, [](const CommandBlock& c, const OperatorContext& x) { return runTg(c, x.state, x.vars); }},
    {kOpCos, [](const CommandBlock& c, const OperatorContext& x) { return runCos(c, x.state, x.vars); }},
    {kOpPhase, [](const CommandBlock& c, const OperatorContext& x) { return runPhase(c, x.state, x.vars); }},
    {kOpExpSweep,
     [](const CommandBlock& c, const OperatorContext& x) { return runExpSweep(c, x.network.sweep.get(), x.vars); }},
};

constexpr int32_t maxOpcode() {
    int32_t m = 0;
    for (const OperatorEntry& e : kOperators) m = e.opcode > m ? e.opcode : m;
    return m;
}

// The operators indexed by opcode.
constexpr auto kByOpcode = [] {
    // The +1 gives the highest opcode its own slot: a maximum of 16 needs 17. Value initialization
    // leaves opcodes without an entry null; if two entries shared an opcode, the later would win.
    std::array<OperatorRun, maxOpcode() + 1> table{};
    for (const OperatorEntry& e : kOperators) table[static_cast<std::size_t>(e.opcode)] = e.run;
    return table;
}();

}  // namespace

std::span<const OperatorEntry> operatorEntries() { return kOperators; }

OperatorRun operatorFor(int32_t opcode) {
    // Tested before the cast, since a negative opcode would turn into a huge index.
    if (opcode < 0 || opcode >= static_cast<int32_t>(kByOpcode.size())) return nullptr;
    return kByOpcode[static_cast<std::size_t>(opcode)];
}

}  // namespace scopelab
