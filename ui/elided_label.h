#pragma once
// A one-line label of fixed height whose text is cut to its width with an
// ellipsis; the whole text is its tooltip. It never asks for more room than
// it has, so a long or changing text moves no other control.
//
// Thread safety: GUI thread only.

#include <QLabel>

namespace scopelab {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The whole text (QLabel::text() stays the whole text too).
    void setFullText(const QString& text);
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace scopelab
