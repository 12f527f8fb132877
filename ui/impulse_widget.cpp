/*
 * Paints the impulse view's picture and, when the layer is on, the pinned cursors and the reading
 * at the pointer over it. ViewWidget supplies the scaling and the cursor positions, and the view
 * turns a position into text, so everything here is placed in the view's own coordinates.
 */
#include "ui/impulse_widget.h"

#include <algorithm>

#include "ui/qt_painter.h"

namespace scopelab {
namespace {

constexpr Colour kCursorColour{1.0f, 1.0f, 1.0f, 0.8f};

}  // namespace

ImpulseWidget::ImpulseWidget(ImpulseView& view, QWidget* parent)
    : ViewWidget(view.width(), view.height(), parent), view_(view) {
    setObjectName("impulseView");
}

QSize ImpulseWidget::minimumSizeHint() const {
    return QSize(static_cast<int>(viewWidth_ * 0.5), static_cast<int>(viewHeight_ * 0.3));
}

void ImpulseWidget::paintEvent(QPaintEvent*) {
    paintScaled([this](QtPainter& adapter) {
        view_.drawRect(adapter);
        // Cleared before the early returns, so no earlier reading survives when the layer is off,
        // the pointer is away or there is nothing to read.
        readout_.clear();
        if (!layer_) return;
        const float lh = adapter.textHeight();
        // The pinned readings stack upwards from the bottom right: with a height of 200 and lines
        // of 12, the first is at 168 and the second at 154.
        float y = static_cast<float>(viewHeight_) - 2 * lh - 8;
        for (int i = 0; i < pinnedCount_; ++i) {
            paintCursorLine(adapter, static_cast<float>(pinned_[i].x()), kCursorColour);
            const std::string t = view_.readingAt(pinned_[i].x());
            // The cursor line is already drawn; without a reading `y` stays put, so the next pin's
            // text leaves no gap.
            if (t.empty()) continue;
            adapter.styledText(static_cast<float>(viewWidth_) - 4, y, (i == 0 ? "A " : "B ") + t,
                               TextStyle{kCursorColour, TextAlign::Right, true});
            y -= lh + 2;
        }
        if (!hover_) return;
        const std::string t = view_.readingAt(hover_->x());
        if (t.empty()) return;
        // In the right half the text ends 8 to the left of the pointer instead of starting 8 to
        // its right, which keeps it from running off the edge.
        const bool right = hover_->x() > viewWidth_ / 2;
        adapter.styledText(static_cast<float>(hover_->x()) + (right ? -8.0f : 8.0f),
                           std::min(static_cast<float>(hover_->y()) + 8.0f, static_cast<float>(viewHeight_) - lh - 2), t,
                           TextStyle{kCursorColour, right ? TextAlign::Right : TextAlign::Left, true});
        // Holds the reading at the pointer only, never the pinned ones.
        readout_ = QString::fromStdString(t);
    });
}

}  // namespace scopelab
