#pragma once
// The response view while the script measures by sweep: the sweep's
// frequency response (thousands of points, more than the readouts' curve
// holds) drawn on the response curve's own scales (magnitude a decade per
// 0.18 of the height with 0 at 0.82, phase a turn per 0.72 of the height with
// 0 at 0.55) against a log frequency axis from its first point to its last;
// the reference, and with Compare on the measurement minus the reference, in
// the colours of views/response_layer.h; and what the cursors read there
// (the nearest point, or the difference's row while comparing).
//
// Thread safety: plain values; GUI thread.

#include <string>

#include "export/response_export.h"
#include "views/cursors.h"
#include "views/painter.h"

namespace scopelab {

// Draws `shown` (measured: the sweep's response) on a view of `width` by
// `height`, background and grid included; `title` goes along the top.
void drawSweepResponse(Painter& painter, const ResponseShown& shown, const std::string& title, float width,
                       float height);

// The x of `hz` on that view; false for a response of fewer than two points.
bool sweepResponseX(const ResponseShown& shown, float width, double hz, float& x);

// The reading at x: the nearest measured point, or while comparing the
// difference there (not valid outside the reference's range).
cursors::ResponseReading readSweepResponse(const ResponseShown& shown, float width, float x);

}  // namespace scopelab
