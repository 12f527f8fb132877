#pragma once
// The distortion curves over the response view: THD and the harmonics H2 to
// H9 of the precise detector's sweep at the points' own x, on a scale of
// their own along the response's lines (the top line 0 dB re the
// fundamental, 20 dB a line down), with that scale's numbers and a legend;
// and the readout of the point under a cursor. Drawn by a pass after the
// view's picture, switched on and off by the window.
//
// Thread safety: GUI thread (or the one thread that paints); it reads the
// trace description the view last acquired and a table made on that thread.

#include <string>

#include "measure/precise_distortion.h"
#include "views/painter.h"
#include "views/speana.h"

namespace scopelab::distortion_layer {

inline constexpr Colour kThdColour{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Colour kHarmonicColours[PreciseDistortion::kHighest - 1] = {
    {1.0f, 0.35f, 0.35f, 1.0f}, {0.35f, 0.9f, 0.4f, 1.0f},  {0.75f, 0.5f, 1.0f, 1.0f},  {1.0f, 0.75f, 0.2f, 1.0f},
    {0.4f, 0.7f, 1.0f, 1.0f},   {0.3f, 0.95f, 0.95f, 1.0f}, {1.0f, 0.5f, 0.8f, 1.0f},  {0.8f, 0.65f, 0.45f, 1.0f}};

// The level in dB re the fundamental that line k (0 to 9, from the bottom) of
// the response's scale reads: (k - 9) x 20 dB.
double lineLevel(int k);
// The view y of `db` (clamped to the scale) on a view `height` high.
float levelY(double db, float height);

// True when `table` belongs to the response `info` describes (same rate and
// point count).
bool matches(const SpeanaTraceInfo& info, const DistortionTable& table);

// Draws the curves, their scale and legend; nothing unless matches().
// Returns the y of the legend's row (legendY), +infinity when nothing was drawn.
float draw(Painter& painter, const SpeanaTraceInfo& info, const DistortionTable& table, float width, float height);
// The y of the legend's row on a view `height` high with text `lineHeight`
// high: the third row from the top.
float legendY(float height, float lineHeight);
// The y of the readout of a point under the pointer: above the row over the
// grid's lowest line (the unreliable mark's and the reference's labels),
// clear of the frequency labels along the foot.
float readingY(float height, float lineHeight);
// Draws a point's reading there, centred between the scales' numbers and
// broken after its commas into as many lines as that room needs (upward).
// Returns the box its lines cover (empty for an empty reading), which the
// readout at the pointer keeps clear of (views/pointer_readout.h).
Rect drawReading(Painter& painter, const std::string& reading, float width, float height);

// The distortion of the point nearest view x, as "THD 0.100 % (-60.0 dB), H2
// -60.0, H3 -80.0, H4 n/a, ..., H9 n/a dB, THD+N 0.100 %"; the point's
// reason when it has no figure; empty unless matches().
std::string reading(const SpeanaTraceInfo& info, const DistortionTable& table, float width, float x);

}  // namespace scopelab::distortion_layer
