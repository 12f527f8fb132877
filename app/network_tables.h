#pragma once
// The GUI thread's copy of the network: the buffer name table, the command
// table, the IIR coefficient set (a1, a2, b0, b1, b2), the measurement switch
// `spesw` and the measurement interval `inten`. The compiler fills it; a
// snapshot of it is what the block cycle runs (the cycle never reads this
// copy).
//
// Thread safety: GUI thread only. The cycle sees the network only through the
// snapshots handed to it whole (engine/network_snapshot.h).

#include <cstdint>

#include "engine/detector_rows.h"
#include "engine/network_snapshot.h"
#include "filters/iir_design.h"
#include "script/compiler.h"
#include "script/tables.h"

namespace scopelab {

class NetworkTables {
public:
    BufferNameTable& names() { return names_; }
    const BufferNameTable& names() const { return names_; }
    CommandTable& commands() { return commands_; }
    const CommandTable& commands() const { return commands_; }

    // The coefficient set "iir1" and "iir2" lines run.
    IirCoefficients coefficients() const { return {a1, a2, b0, b1, b2}; }
    // Designs the set for a cut-off of `fc` hertz at `smplrate`.
    void designIir(int32_t fc, int32_t smplrate);

    // 1 while the network measures a response ("fresp"), else 0.
    int32_t spesw() const { return spesw_; }
    void setSpesw(int32_t on) { spesw_ = on; }
    // Blocks between two sweep points.
    int32_t inten() const { return inten_; }
    void setInten(int32_t blocks) { inten_ = blocks; }

    // What a compile writes into: these tables and switches, the coefficient
    // set designed at `smplrate`.
    CompileTarget compileTarget(int32_t smplrate, int32_t samples);

    // The network as the cycle runs it, one compile further on: its rows for
    // the precise detector found, its generation counted.
    NetworkSnapshot nextSnapshot();
    // True when the network of the last snapshot has a measuring shape.
    bool hasDetectorShape() const { return detectorRows_.found; }
    // The buffer that network multiplies by the tones (-1 without the shape).
    int32_t returningBuffer() const { return detectorRows_.returning; }
    // The detecting rows of that network (engine/detector_rows.h).
    const DetectorRows& detectorRows() const { return detectorRows_; }

private:
    BufferNameTable names_;
    CommandTable commands_;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    int32_t spesw_ = 0;
    int32_t inten_ = 0;
    DetectorRows detectorRows_;
    uint64_t generation_ = 0;
};

}  // namespace scopelab
