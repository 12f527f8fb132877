/*
 * Paints the oscilloscope and spectrum pictures and reads values off them at the pointer and at
 * pinned cursors. The base widget's mouse handlers only store positions in view coordinates and
 * ask for a repaint; the paint handlers turn those positions into lines and text, so readings are
 * worked out afresh at each paint. Drawing goes through paintScaled, which lets the handlers work
 * in the view's fixed size whatever the widget's size. The spectrum widget picks one of three
 * pictures per paint and leaves flags that say which one was shown last.
 */
#include "ui/view_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/qt_painter.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"
#include "views/pointer_readout.h"
#include "views/sweep_response_layer.h"

namespace scopelab {
namespace {

constexpr Colour kCursorColour{1.0f, 1.0f, 1.0f, 0.8f};
constexpr Colour kHalfPowerColour{1.0f, 0.35f, 0.3f, 1.0f};

Path verticalLine(float x, float height) {
    Path p(2);
    p.moveTo(std::trunc(x) + 0.5f, 0);
    p.lineTo(std::trunc(x) + 0.5f, height);
    return p;
}

// Takes a view's trace without painting it.
class DiscardingPainter : public Painter {
public:
    void fill(const Path&, const Colour&) override {}
    void stroke(const Path&, const Colour&, const DashPattern*) override {}
    void text(float, float, std::string_view) override {}
};

}  // namespace

ViewWidget::ViewWidget(double viewWidth, double viewHeight, QWidget* parent)
    : QWidget(parent), viewWidth_(viewWidth), viewHeight_(viewHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt does not clear the background before a paint with this attribute, so each paint has to
    // cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the hover readout
    // would not follow the pointer.
    setMouseTracking(true);
    // The key handlers need the focus; the click that pins a cursor also gives it.
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(tr("Hover for a readout; click to pin a cursor, a second click for the difference; "
                  "right click or Esc clears"));
}

QSize ViewWidget::sizeHint() const { return QSize(static_cast<int>(viewWidth_), static_cast<int>(viewHeight_)); }
// Small enough for a 720p screen with both views stacked; they grow with the window.
QSize ViewWidget::minimumSizeHint() const {
    return QSize(static_cast<int>(viewWidth_ * 0.6), static_cast<int>(viewHeight_ * 0.5));
}

void ViewWidget::setLayerShown(bool on) {
    layer_ = on;
    // Pins are neither drawn nor accepted while the layer is off; dropping them here keeps old
    // ones from coming back with it.
    if (!on) clearCursors();
    update();
}

void ViewWidget::setOneColour(bool on) {
    oneColour_ = on;
    update();
}

void ViewWidget::clearCursors() {
    // Only the count is reset. The positions in pinned_ stay, but entries at or past the count are
    // not read.
    pinnedCount_ = 0;
    update();
}

QPointF ViewWidget::toView(QPointF p) const {
    // Scales by view size over widget size and turns y round, as Qt counts it downwards. In a view
    // 200 high on a widget 400 high, y = 100 gives 200 - 100 * 0.5 = 150. A widget without width
    // or height uses a factor of 1 instead of dividing by zero.
    const double sx = width() > 0 ? viewWidth_ / width() : 1, sy = height() > 0 ? viewHeight_ / height() : 1;
    return QPointF(p.x() * sx, viewHeight_ - p.y() * sy);
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    // The position is kept even with the layer off, so that the readout is there at once when the
    // layer comes back.
    hover_ = toView(event->position());
    if (layer_) update();
}

void ViewWidget::leaveEvent(QEvent*) {
    hover_.reset();
    if (layer_) update();
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    if (!layer_) return;
    if (event->button() == Qt::RightButton) {
        clearCursors();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A third click starts over: the count returns to 0 and the click becomes the first pin. This
    // also keeps the index below within the two entries of pinned_.
    if (pinnedCount_ == 2) pinnedCount_ = 0;
    pinned_[pinnedCount_++] = toView(event->position());
    update();
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
    // Escape is taken only when there is a pin to clear; otherwise it goes on to QWidget, so that
    // a parent can still use it.
    if (event->key() == Qt::Key_Escape && pinnedCount_ > 0) {
        clearCursors();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs the callback before it returns, so callers may capture locals by reference. The QPainter
// lives only for this call, and the callback must not keep the adapter.
void ViewWidget::paintScaled(const std::function<void(QtPainter&)>& paint) {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    QtPainter adapter(painter, viewHeight_, palette().color(QPalette::WindowText));
    // The inverse of the factors in toView: a view 500 wide on a widget 1000 wide is drawn at
    // scale 2, so a stored pointer position lands under the pointer again.
    adapter.setScale(width() / viewWidth_, height() / viewHeight_);
    // The cache is a member, so the pictures in it last from one paint to the next.
    adapter.setPictureCache(&pictures_);
    paint(adapter);
}

void ViewWidget::paintCursorLine(QtPainter& adapter, float x, const Colour& colour) const {
    adapter.stroke(verticalLine(x, static_cast<float>(viewHeight_)), colour, nullptr);
}

// ------------------------------------------------------------ oscilloscope

OscilloscopeWidget::OscilloscopeWidget(Display& view, QWidget* parent)
    : ViewWidget(view.width, view.height, parent), view_(view) {
    setObjectName("oscilloscopeView");
}

void OscilloscopeWidget::paintEvent(QPaintEvent*) {
    paintScaled([this](QtPainter& adapter) {
        view_.drawRect(adapter);
        readout_.clear();
        // The readout was cleared just above, so with the layer off readoutText() is empty rather
        // than stale.
        if (!layer_) return;
        // Without a source the layer and the cursors read a default context.
        const overlay::ScopeContext context = context_ ? context_() : overlay::ScopeContext{};
        overlay::drawScope(adapter, view_, context, options());
        auto reading = [&](QPointF p) { return cursors::readScope(view_, context.smplrate, context.xy, p.x(), p.y()); };
        const float lh = adapter.textHeight();
        // View y grows upwards, so this is two text lines and 6 units below the top edge.
        float y = static_cast<float>(viewHeight_) - 2 * lh - 6;
        for (int i = 0; i < pinnedCount_; ++i) {
            paintCursorLine(adapter, static_cast<float>(pinned_[i].x()), kCursorColour);
        }
        std::string text;
        // Two pins show only their difference; a single pin shows its own reading.
        if (pinnedCount_ == 2) {
            text = cursors::difference(reading(pinned_[0]), reading(pinned_[1]));
        } else if (pinnedCount_ == 1) {
            text = "A " + cursors::text(reading(pinned_[0]));
        }
        if (!text.empty()) {
            adapter.styledText(4, y, text, TextStyle{kCursorColour, TextAlign::Left, true});
            y -= lh + 2;
        }
        if (hover_) {
            const std::string t = cursors::text(reading(*hover_));
            // Past the middle the text goes to the left of the pointer and is right-aligned, so
            // that it runs away from the nearer edge.
            const bool right = hover_->x() > viewWidth_ / 2;
            // The height is capped so the text stays below the top edge: in a view 300 high with a
            // text height of 12, y is at most 286.
            adapter.styledText(static_cast<float>(hover_->x()) + (right ? -8.0f : 8.0f),
                               std::min(static_cast<float>(hover_->y()) + 8.0f, static_cast<float>(viewHeight_) - lh - 2), t,
                               TextStyle{kCursorColour, right ? TextAlign::Right : TextAlign::Left, true});
            readout_ = QString::fromStdString(t);
        } else {
            // With no pointer over the widget, the readout falls back to the pinned cursors' text.
            readout_ = QString::fromStdString(text);
        }
    });
}

// ---------------------------------------------------------------- spectrum

SpectrumWidget::SpectrumWidget(Speana& view, QWidget* parent)
    : ViewWidget(view.width.load(), view.height.load(), parent),
      trace_(view.width.load(), view.height.load()),
      view_(view) {
    setObjectName("spectrumView");
}

void SpectrumWidget::setHalfPowerShown(bool on) {
    // Returning when nothing changes keeps the signal to real changes, so a control connected both
    // ways does not set off an endless exchange.
    if (halfPower_ == on) return;
    halfPower_ = on;
    update();
    emit halfPowerToggled(on);
}

void SpectrumWidget::keyPressEvent(QKeyEvent* event) {
    // Key 3 acts only if the last paint showed a response; otherwise it goes on to the base
    // handler, as Escape does.
    if (event->key() == Qt::Key_3 && showsResponse_) {
        setHalfPowerShown(!halfPower_);
        return;
    }
    ViewWidget::keyPressEvent(event);
}

void SpectrumWidget::paintAnalyser() {
    // The view's own trace is taken all the same, so that its hand-off goes
    // on and it asks for redraws as new blocks come.
    DiscardingPainter discard;
    view_.drawRect(discard);
    paintScaled([this](QtPainter& adapter) {
        // Hold keeps the trace as it is.
        if (view_.but_on.load() == 0)
            trace_.build(*analyser_, view_.startf->floatValue(), view_.stopf->floatValue());
        trace_.draw(adapter, layer_);
        readout_.clear();
        if (!layer_) return;
        const float lh = adapter.textHeight();
        // The first pin's row is four text lines and 10 units below the top; the second pin's row
        // goes one step lower.
        float y = static_cast<float>(viewHeight_) - 4 * lh - 10;
        for (int i = 0; i < pinnedCount_; ++i) {
            paintCursorLine(adapter, static_cast<float>(pinned_[i].x()), kCursorColour);
            const std::string t = (i == 0 ? "A " : "B ") + trace_.readingText(trace_.readAt(pinned_[i].x()));
            adapter.styledText(static_cast<float>(viewWidth_) - 4, y, t,
                               TextStyle{kCursorColour, TextAlign::Right, true});
            y -= lh + 2;
        }
        if (!hover_) return;
        const std::string t = trace_.readingText(trace_.readAt(hover_->x()));
        // Off the trace there is no text, and the readout stays empty as cleared above.
        if (t.empty()) return;
        const bool right = hover_->x() > viewWidth_ / 2;
        adapter.styledText(static_cast<float>(hover_->x()) + (right ? -8.0f : 8.0f),
                           std::min(static_cast<float>(hover_->y()) + 8.0f, static_cast<float>(viewHeight_) - lh - 2), t,
                           TextStyle{kCursorColour, right ? TextAlign::Right : TextAlign::Left, true});
        readout_ = QString::fromStdString(t);
    });
}

void SpectrumWidget::paintSweep(const SweepPicture& picture) {
    // The view's own trace is taken all the same, so that its hand-off goes on.
    DiscardingPainter discard;
    view_.drawRect(discard);
    paintScaled([this, &picture](QtPainter& adapter) {
        const float w = static_cast<float>(viewWidth_), h = static_cast<float>(viewHeight_);
        drawSweepResponse(adapter, picture.shown, picture.title, w, h);
        readout_.clear();
        if (!layer_) return;
        // Only x counts for a reading; the pointer's height just places its text.
        auto reading = [&](QPointF p) { return readSweepResponse(picture.shown, w, static_cast<float>(p.x())); };
        const float lh = adapter.textHeight();
        float y = h - 2 * lh - 10;
        // An empty text takes no row, so the next one moves up into its place.
        auto line = [&](const std::string& t) {
            if (t.empty()) return;
            adapter.styledText(w - 4, y, t, TextStyle{kCursorColour, TextAlign::Right, true});
            y -= lh + 2;
        };
        for (int i = 0; i < pinnedCount_; ++i) paintCursorLine(adapter, static_cast<float>(pinned_[i].x()), kCursorColour);
        if (pinnedCount_ >= 1) line("A " + cursors::text(reading(pinned_[0])));
        if (pinnedCount_ == 2) line(cursors::difference(reading(pinned_[0]), reading(pinned_[1])));
        if (!hover_) return;
        const cursors::ResponseReading r = reading(*hover_);
        // An invalid reading draws no text at the pointer and leaves the readout empty.
        if (!r.valid) return;
        const std::string t = cursors::text(r);
        const bool right = hover_->x() > viewWidth_ / 2;
        adapter.styledText(static_cast<float>(hover_->x()) + (right ? -8.0f : 8.0f),
                           std::min(static_cast<float>(hover_->y()) + 8.0f, h - lh - 2), t,
                           TextStyle{kCursorColour, right ? TextAlign::Right : TextAlign::Left, true});
        readout_ = QString::fromStdString(t);
    });
}

// A sweep comes first, then the analyser, then the view's own picture. Each path sets the flags
// for what it shows, because the key handler and the window read them between paints.
void SpectrumWidget::paintEvent(QPaintEvent*) {
    // A sweep measurement's response, while the script measures by sweep.
    if (std::optional<SweepPicture> sweep = sweepSource_ ? sweepSource_() : std::nullopt) {
        showsSweep_ = true;
        showsAnalyser_ = false;
        showsResponse_ = false;
        paintSweep(*sweep);
        return;
    }
    showsSweep_ = false;
    // The analyser's mode while it is on, except while a response is shown.
    showsAnalyser_ = analyser_ && analyser_->on() &&
                     view_.acquireTraceInfo().kind != SpeanaTraceInfo::Kind::Response;
    // With this flag cleared, key 3 does not switch the -3 dB marks while the analyser's picture
    // is shown.
    if (showsAnalyser_) {
        showsResponse_ = false;
        paintAnalyser();
        return;
    }
    paintScaled([this](QtPainter& adapter) {
        view_.drawRect(adapter);
        readout_.clear();
        // The precise response the window hands over (it reads only on a response).
        std::optional<PreciseResponse> preciseResponse;
        if (preciseSource_) preciseResponse = preciseSource_();
        // Points into the optional above, which lives until the end of this callback; null when no
        // source is set.
        const PreciseResponse* readPrecise = preciseResponse ? &*preciseResponse : nullptr;
        const overlay::Options layerOptions{oneColour_, readPrecise};
        if (!layer_) {
            // The flag is kept up to date with the layer off too, so key 3 still works on a
            // response.
            showsResponse_ = view_.acquireTraceInfo().kind == SpeanaTraceInfo::Kind::Response;
            overlay::drawPreciseCurves(adapter, view_, layerOptions);
            if (afterDraw) afterDraw(adapter);
            return;
        }
        // The layer covers the picture and draws it again, so what is drawn
        // after the view comes after the layer, under the cursors.
        const overlay::Summary summary = overlay::drawSpectrum(adapter, view_, layerOptions);
        // Without a callback the defaults apply: no lowest row and no pointer text to keep clear
        // of.
        const Drawn drawn = afterDraw ? afterDraw(adapter) : Drawn{};
        const SpeanaTraceInfo& info = view_.acquiredTraceInfo();
        showsResponse_ = info.kind == SpeanaTraceInfo::Kind::Response;
        const float w = static_cast<float>(viewWidth_);
        // Under the rows along the top, left of the numbers along the right edge.
        const overlay::ReadoutColumn column =
            overlay::readoutColumn(adapter, summary, w, static_cast<float>(viewHeight_), drawn.lowestRow);
        // Rows are filled from the top of the column downwards, one step for each text that is not
        // empty.
        float y = column.top;
        auto line = [&](const std::string& t, const Colour& c) {
            if (t.empty()) return;
            adapter.styledText(column.right, y, t, TextStyle{c, TextAlign::Right, true});
            y -= column.step;
        };
        // The lines are drawn before the readouts, so that the text lies over them.
        for (int i = 0; i < pinnedCount_; ++i) {
            paintCursorLine(adapter, static_cast<float>(pinned_[i].x()), kCursorColour);
        }
        std::string hoverText;
        if (showsResponse_) {
            // With a comparison the pins and the pointer read the difference curve; an empty curve
            // leaves the measurement's own reading.
            const ResponseCurve compared = comparisonSource_ ? comparisonSource_() : ResponseCurve{};
            auto reading = [&](QPointF p) {
                const cursors::ResponseReading r = cursors::readResponse(info, w, static_cast<float>(p.x()), readPrecise);
                return compared.empty() ? r : cursors::comparedReading(r, compared);
            };
            if (pinnedCount_ >= 1) line("A " + cursors::text(reading(pinned_[0])), kCursorColour);
            if (pinnedCount_ == 2) line(cursors::difference(reading(pinned_[0]), reading(pinned_[1])), kCursorColour);
            if (halfPower_) {
                // The -3 dB search starts from the first pin's point, or from the highest point
                // when nothing is pinned.
                const int32_t reference =
                    pinnedCount_ >= 1 ? reading(pinned_[0]).index : cursors::highestPoint(info, readPrecise);
                const cursors::HalfPower hp = cursors::halfPowerPoints(info, w, reference, readPrecise);
                if (hp.valid) {
                    // This level is read from the measurement itself, so while comparing it can
                    // differ from the first pin's row, which shows the difference.
                    std::string t =
                        "-3 dB from " + cursors::text(cursors::readResponse(
                                            info, w, cursors::responsePointX(info, w, reference), readPrecise));
                    line(t, kHalfPowerColour);
                    // Collects the sides that were found: both give the low and the high frequency
                    // on one row, one gives just that side, and none gives the message below.
                    std::string sides;
                    if (hp.lowFound) {
                        paintCursorLine(adapter, hp.lowX, kHalfPowerColour);
                        sides += "low " + axis::formatFrequency(hp.lowHz);
                    }
                    if (hp.highFound) {
                        paintCursorLine(adapter, hp.highX, kHalfPowerColour);
                        sides += (sides.empty() ? "" : "  ") + std::string("high ") + axis::formatFrequency(hp.highHz);
                    }
                    line(sides.empty() ? std::string("no -3 dB point on either side") : sides, kHalfPowerColour);
                }
            }
            if (hover_) hoverText = cursors::text(reading(*hover_));
        } else {
            auto reading = [&](QPointF p) { return cursors::readSpectrum(info, w, static_cast<float>(p.x())); };
            if (pinnedCount_ >= 1) line("A " + cursors::text(reading(pinned_[0])), kCursorColour);
            if (pinnedCount_ == 2) line(cursors::difference(reading(pinned_[0]), reading(pinned_[1])), kCursorColour);
            if (hover_) hoverText = cursors::text(reading(*hover_));
        }
        // The place is chosen with the box of the text that afterDraw wrote for the pointer, so
        // that the two do not cover each other.
        if (hover_ && !hoverText.empty()) {
            const pointer_readout::Place at =
                pointer_readout::place(adapter, hoverText, static_cast<float>(hover_->x()), static_cast<float>(hover_->y()),
                                       w, static_cast<float>(viewHeight_), drawn.pointerText);
            adapter.styledText(at.x, at.y, hoverText, TextStyle{kCursorColour, at.align, true});
            readout_ = QString::fromStdString(hoverText);
        }
    });
}

}  // namespace scopelab
