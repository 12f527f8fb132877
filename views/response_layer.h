#pragma once
// A pass over the response view, drawn after the view's own picture: the
// reference curve, interpolated at the measured points, and with Compare on
// the measurement minus the reference, both on the response curve's own
// scales (x: the point index spread over the width; magnitude: a decade per
// 0.18 of the height with 0 at 0.82; phase: a turn per 0.72 of the height with
// 0 at 0.55), in colours of their own; and a mark at the frequency below which
// the points are unreliable; after dropouts, the sweeps and points they
// touched (PreciseResponse::dropoutParts); with several channels measured,
// every further channel's precise curve (ResponseShown::otherChannels), each
// in a colour of its own and named at the top; with limits
// (ResponseShown::limits), their magnitude curves at the points, a cross on
// each failing point and the verdict naming the worst. The view's own curve
// is not touched.
//
// Thread safety: plain values; GUI thread (or the headless tool's main thread).

#include "export/response_export.h"
#include "measure/response_points.h"
#include "views/painter.h"

namespace scopelab {

namespace response_layer_colours {
inline constexpr Colour kReference{0.95f, 0.35f, 0.95f, 1.0f};
inline constexpr Colour kDifference{0.30f, 0.80f, 1.00f, 1.0f};
inline constexpr Colour kUnreliable{0.75f, 0.75f, 0.75f, 1.0f};
inline constexpr Colour kDropout{1.00f, 0.45f, 0.35f, 1.0f};
inline constexpr Colour kLimit{1.00f, 0.20f, 0.20f, 1.0f};
// The further channels, in their order.
inline constexpr Colour kChannels[] = {
    {1.00f, 0.85f, 0.20f, 1.0f}, {0.40f, 1.00f, 0.50f, 1.0f}, {1.00f, 0.55f, 0.25f, 1.0f}, {0.70f, 0.70f, 1.00f, 1.0f}};
inline constexpr int kChannelColours = 4;
}  // namespace response_layer_colours

// The x of frequency `hz` on a view `width` wide showing `set`, from the
// measured points' own frequencies; false when fewer than two are measured
// or `hz` is not above 0.
bool responseLayerX(const ResponsePointSet& set, float width, double hz, float& x);

// Draws the pass for `set` (the points the view shows) and what `shown`
// holds (the reference, and whether Compare is on), on a view of `width` by
// `height`: its lines, then its texts. Draws nothing for a set without points.
void drawResponseLayer(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                       float height);
// The pass in two parts, for a window that draws another pass between them:
// the curves and the unreliable mark's line, then the texts (the reference's
// label with its swatch, the mark's label, the dropouts' parts), each on a
// box, so that no curve drawn before them crosses their words.
void drawResponseLayerLines(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                            float height);
void drawResponseLayerTexts(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                            float height);

}  // namespace scopelab
