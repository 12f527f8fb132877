/*
 * Gathers what a compile writes and copies it whole into numbered snapshots.
 */
#include "app/network_tables.h"

namespace scopelab {

void NetworkTables::designIir(int32_t fc, int32_t smplrate) {
    const IirCoefficients c = designIirLowpass(fc, smplrate);
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

CompileTarget NetworkTables::compileTarget(int32_t smplrate, int32_t samples) {
    // The callback holds `this` and the rate given here, so the target must not outlive these
    // tables.
    return CompileTarget{names_, commands_, spesw_, inten_, smplrate, samples,
                         [this, smplrate](int32_t fc) { designIir(fc, smplrate); }};
}

NetworkSnapshot NetworkTables::nextSnapshot() {
    NetworkSnapshot snapshot;
    snapshot.commands = commands_;
    snapshot.a1 = a1;
    snapshot.a2 = a2;
    snapshot.b0 = b0;
    snapshot.b1 = b1;
    snapshot.b2 = b2;
    snapshot.spesw = spesw_;
    snapshot.inten = inten_;
    // Kept so the detector getters describe this snapshot even after commands_ changes.
    detectorRows_ = findDetectorRows(commands_);
    snapshot.detector = detectorRows_;
    // Counted before use, so the first snapshot carries 1.
    snapshot.generation = ++generation_;
    return snapshot;
}

}  // namespace scopelab
