/*
 * Divides one response by another: the reference's points are indexed, each measured point is
 * looked up there, and the quotients go to the precise or the flagged list.
 */
#include "measure/input_transfer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "measure/response_curve.h"

namespace scopelab {

PreciseResponse inputTransfer(const PreciseResponse& measured, const PreciseResponse& reference) {
    PreciseResponse out = measured;
    out.betweenInputs = true;
    out.rows.clear();
    out.flagged.clear();
    out.worstUncertaintyDb = 0;
    out.worstUncertaintyDegrees = 0;
    // The reference's points by index, and whether each is precise.
    std::map<int32_t, std::pair<const PreciseRow*, bool>> byIndex;
    for (const PreciseRow& r : reference.rows) byIndex[r.index] = {&r, true};
    // The pointers lead into `reference`, which outlives the map. An index present in both lists
    // ends up flagged, since this pass overwrites the first.
    for (const PreciseRow& r : reference.flagged) byIndex[r.index] = {&r, false};
    auto quotient = [](const PreciseRow& m, const PreciseRow& r) {
        // Fields not set below, the frequency among them, stay the measured point's.
        PreciseRow q = m;
        q.db = m.db - r.db;
        q.degrees = wrapDegrees(m.degrees - r.degrees);
        q.flags = static_cast<uint16_t>(m.flags | r.flags);
        q.dropouts = std::max(m.dropouts, r.dropouts);
        // For example, 0.03 dB and 0.04 dB combine to 0.05 dB.
        q.uncertaintyDb = std::hypot(m.uncertaintyDb, r.uncertaintyDb);
        q.uncertaintyDegrees = std::hypot(m.uncertaintyDegrees, r.uncertaintyDegrees);
        q.beyondCalibrationFile = m.beyondCalibrationFile || r.beyondCalibrationFile;
        return q;
    };
    for (const bool precise : {true, false}) {
        for (const PreciseRow& m : precise ? measured.rows : measured.flagged) {
            const auto found = byIndex.find(m.index);
            if (found == byIndex.end()) continue;
            const PreciseRow q = quotient(m, *found->second.first);
            if (precise && found->second.second) {
                out.rows.push_back(q);
                // Only precise rows count here, so both worst values stay 0 when no point is
                // precise in both inputs.
                out.worstUncertaintyDb = std::max(out.worstUncertaintyDb, q.uncertaintyDb);
                out.worstUncertaintyDegrees = std::max(out.worstUncertaintyDegrees, q.uncertaintyDegrees);
            } else {
                out.flagged.push_back(q);
            }
        }
    }
    // `flagged` fills in two passes, the precise measured points with a flagged reference first,
    // so sorting is needed to put it in order of frequency.
    auto byHz = [](const PreciseRow& a, const PreciseRow& b) { return a.hz < b.hz; };
    std::sort(out.rows.begin(), out.rows.end(), byHz);
    std::sort(out.flagged.begin(), out.flagged.end(), byHz);
    out.available = measured.available && reference.available;
    return out;
}

}  // namespace scopelab
