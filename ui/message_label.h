#pragma once
// The window's message line: the message, wrapped at word boundaries or
// anywhere in a long path, in room for four lines (the longest messages the
// program writes) whatever it says, so no message moves the controls around
// it. A message that needs more lines shows its first three and as much of
// the rest as the fourth holds, ended by an ellipsis; its tooltip is always
// the whole message.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QStringList>

namespace scopelab {

class MessageLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kReservedLines = 4;

    explicit MessageLabel(QWidget* parent = nullptr);
    void setMessage(const QString& text);
    // The lines the message takes at the label's width.
    int linesNeeded() const;
    // True when the label shows the whole message, not cut by an ellipsis.
    bool showsWhole() const;
    // The lines drawn at the label's width (the last one elided when the
    // message needs more than kReservedLines).
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int linesAt(int width) const;
    int heightFor() const;
    void fitHeight();
};

}  // namespace scopelab
