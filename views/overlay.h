#pragma once
// The readable layer: a pass drawn after a view's own redraw that adds what a
// reader needs to take numbers off the picture, through the same painter.
// It never changes what the views compute; it only paints over their picture:
// - the oscilloscope: units and time per division, the trigger mode and level,
//   each trace's zero marker (an arrow at the edge when it lies off screen),
//   trace 2 in a second colour, and each trace's peak-to-peak, RMS, mean and
//   frequency over the samples shown along the bottom;
// - the spectrum: dB numbers on the grid lines and a dBFS scale on the right
//   edge, frequency labels and grid that follow Start and Stop (the view's own
//   are kept on its default axis), the peak with its level in dBFS, and a
//   message when the axis cannot be drawn;
// - the response: a frequency axis at the points' true frequencies, dB and
//   degree scales in place of the spectrum's labels and log grid, the two
//   curves in two colours with a legend, and the sweep's progress; with the
//   precise detector's response, its curves beside the trace with a legend
//   entry, a row under the legend with the loop delay and a calibration that
//   was asked for but not applied, and its numbers as the points'.
//
// Thread safety: GUI thread (or the one thread that paints). It reads the
// trace the view's drawRect just painted, the views' atomics, and the spectrum
// view's trace description (one reader thread).

#include <cstdint>
#include <string>
#include <vector>

#include "measure/precise_response.h"
#include "views/display.h"
#include "views/painter.h"
#include "views/scope_measures.h"
#include "views/speana.h"

namespace scopelab::overlay {

// Trace 2 of the oscilloscope and the response's magnitude.
constexpr Colour kSecondColour{1.0f, 0.82f, 0.15f, 1.0f};
constexpr Colour kTextColour{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Colour kMarkerColour{1.0f, 0.35f, 0.3f, 1.0f};
// The precise detector's curves on a response.
constexpr Colour kPreciseMagnitudeColour{1.0f, 0.5f, 0.0f, 1.0f};
constexpr Colour kPrecisePhaseColour{0.1f, 0.2f, 0.85f, 1.0f};

struct Options {
    bool oneColour = false;  // every trace in the views' own colour (the precise curves dashed)
    // The precise detector's response (the controller's preciseResponse()),
    // read while the view shows a response; null: none was handed over.
    const PreciseResponse* precise = nullptr;
};

// A piece of text the layer wrote, at its anchor in view coordinates.
struct Label {
    std::string text;
    float x = 0, y = 0;
};

// A response point as the layer shows it: the precise detector's numbers when
// it has the point, else the trace's (the readouts').
struct ResponsePoint {
    int32_t index = 0;
    double hz = 0, db = 0, deg = 0;
    // Empty for a precise point or one of the readouts; otherwise why the
    // precise detector's numbers are not precise (cursors::flaggedWhy), or
    // "not measured" for a point it has no numbers of (db and deg then NaN).
    std::string flagged;
    uint32_t dropouts = 0;  // counted during the point's dwell
    // The precise number's standard uncertainty, where the cursor shows it
    // (cursors::PreciseAt::hasUncertainty).
    bool hasUncertainty = false;
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    bool beyondCalibrationFile = false;  // as cursors::PreciseAt
};

// A trace's measurements as the layer shows them.
struct TraceMeasurement {
    int trace = 1;  // 1 or 2
    scope::TraceMeasures measures;
    double hz = 0;  // 0: no frequency
};

// What the layer showed, for the headless tool's JSON.
struct Summary {
    std::vector<Label> labels;
    std::vector<TraceMeasurement> measurements;  // the oscilloscope's time traces
    bool peakFound = false;
    double peakHz = 0, peakDb = 0;
    bool peakClipped = false;
    double peakDbfs = 0;  // the sine's level at the peak, dB full scale
    bool response = false;
    std::vector<ResponsePoint> points;
    // Where the points come from: "precise" or "readouts"; empty when no
    // precise response was handed over to decide by.
    std::string detector;
    std::string calibration;  // the precise response's calibrationText(), for "precise"
    std::string calibrationFile;  // the calibration file applied (CalibrationNote::shortText()), or empty
    double loopDelay = -1;    // samples, for "precise"; < 0 unknown
    // The path latency the program knows, in frames (engine/path_latency.h),
    // for "precise"; < 0 unknown.
    int64_t knownLatency = -1;
    bool preciseRow = false;  // the precise response's row under the legend holds text
    float rightScaleWidth = 0;  // the widest number along the right edge (a response's degrees)
    // The precise sweep's number when dropouts touched it or an earlier
    // sweep (0: none did), for "precise".
    uint64_t sweep = 0;
};

// What the oscilloscope view does not know itself.
struct ScopeContext {
    int32_t smplrate = 96000;
    bool xy = false;  // the controller's X-Y mode
};

// Over the oscilloscope, after its drawRect (which takes the measurements
// of the trace it paints; the tool, which paints no picture for its JSON,
// takes them with acquireMeasures()).
Summary drawScope(Painter& painter, const Display& view, const ScopeContext& context, const Options& options);
// Over the spectrum view, after its drawRect.
Summary drawSpectrum(Painter& painter, Speana& view, const Options& options);

// Where the readouts stacked under the rows along a view's top go (the
// cursors', the -3 dB points'): right-aligned at `right`, the first at `top`,
// each next one `step` lower.
struct ReadoutColumn {
    float right = 0, top = 0, step = 0;
};
// The column over a view `width` by `height` drawn as `summary` says: under
// the legend's row, the precise row when it holds text and `lowestRow` (the
// y of a row another pass drew along the top, as the distortion legend's;
// +infinity for none), and left of the numbers along the right edge.
ReadoutColumn readoutColumn(const Painter& painter, const Summary& summary, float width, float height,
                            float lowestRow);
// The precise detector's curves alone, as the response layer draws them, over
// the response the view's trace description last acquired describes; nothing
// unless options.precise belongs to it (cursors::precisePoints).
void drawPreciseCurves(Painter& painter, const Speana& view, const Options& options);

// The frequency axis the spectrum layer uses for a trace description: its
// start and stop as the trace was built, or the fields' numbers (a start of 0
// read as 10) before the first spectrum.
void spectrumAxis(const SpeanaTraceInfo& info, const Speana& view, double& startHz, double& stopHz);
// True for the view's default axis, 10 Hz to 100 kHz, on which its own labels
// and log grid are right.
bool isDefaultAxis(double startHz, double stopHz);

}  // namespace scopelab::overlay
