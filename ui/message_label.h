#pragma once
// The window's message line: the whole message, wrapped at word boundaries or
// anywhere in a long path, in room for four lines (the longest messages the
// program writes, so none moves the buttons above it); a message that needs
// more makes the label as tall as it needs, so no message is ever cut. Its tooltip
// is always the message it shows.
//
// Thread safety: GUI thread only.

#include <QLabel>

namespace scopelab {

class MessageLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kReservedLines = 4;

    explicit MessageLabel(QWidget* parent = nullptr);
    void setMessage(const QString& text);
    // The lines the message takes at the label's width.
    int linesNeeded() const;
    // True when every line of the message is inside the label.
    bool showsWhole() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int linesAt(int width) const;
    int heightFor(int lines) const;
    void fitHeight();
};

}  // namespace scopelab
