// The window's layout at the sizes it must serve: no control drawn over
// another, every label's and button's text within its size, the views taking
// the room the window gains, and scrolling below the smallest layout. With
// SCOPELAB_SCREENSHOT_DIR set, each size is also saved as a PNG to look at.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "tests/support/fake_audio.h"
#include "tests/support/fresh_settings.h"
#include "ui/elided_label.h"
#include "ui/message_label.h"
#include "ui/main_window.h"

using namespace scopelab;

namespace {

// Widgets whose children are their own business (scroll areas' viewports and
// bars, a pop-up's button): they are checked as one piece.
bool isLeaf(const QWidget* w) {
    // Decides where walk() stops descending. The last condition makes a widget without child
    // widgets a leaf whatever its class.
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
}

// The position is relative to the parent, so the two siblings named in an overlap report can be
// compared directly. Widgets that are neither label nor button get empty parentheses.
QString describe(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QString("%1 \"%2\" (%3) at %4,%5 %6x%7")
        .arg(w->metaObject()->className(), w->objectName(), text)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// Every problem found under `parent`: overlapping siblings, cut text.
void walk(const QWidget* parent, QStringList& problems) {
    QList<const QWidget*> shown;
    // Only direct children are taken, because geometry() is in the parent's coordinates and
    // comparable between siblings only. Hidden widgets and separate windows take no room here and
    // are left out.
    for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow()) shown.append(child);
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            // Widgets that merely touch pass: one at x 0 with width 10 covers pixels 0 to 9, so a
            // neighbour starting at 10 does not intersect it.
            if (shown[i]->geometry().intersects(shown[j]->geometry())) {
                problems << "overlap: " + describe(shown[i]) + " and " + describe(shown[j]);
            }
        }
    }
    for (const QWidget* w : shown) {
        // An ElidedLabel is exempt because shortening its text is its purpose.
        const bool text = (qobject_cast<const QLabel*>(w) && !qobject_cast<const ElidedLabel*>(w)) ||
                          qobject_cast<const QAbstractButton*>(w);
        // Being short in one direction is enough: a button that wants 80x24 but has 78x24 is
        // reported.
        if (text && (w->sizeHint().width() > w->width() || w->sizeHint().height() > w->height())) {
            problems << QString("cut: %1 wants %2x%3").arg(describe(w)).arg(w->sizeHint().width()).arg(w->sizeHint().height());
        }
        // Problems from deeper levels are appended to the same list, which is never cleared here,
        // so callers start with an empty one.
        if (!isLeaf(w)) walk(w, problems);
    }
}

}  // namespace

// Resizes a real window and measures the result: showAt() lets the layout settle, walk() gathers
// problems as text, and the message tests compare positions before and after a text changes. No
// audio blocks are needed, so no pointer to the fake library is kept.
class WindowLayout : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window_;

    void showAt(QSize size) {
        window_->resize(size);
        // A resize reaches nested layouts through posted events. Reading geometry before they are
        // handled would measure the old layout.
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    void screenshot(const QString& name) {
        const QString dir = qEnvironmentVariable("SCOPELAB_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        // QVERIFY returns from this helper only: a failed save marks the test as failed, but the
        // calling test goes on. The folder must already exist, since saving does not create it.
        QVERIFY(window_->grab().save(dir + "/" + name + ".png", "PNG"));
    }

private slots:
    void init() {
        testing::useFreshSettings();
        window_ = std::make_unique<MainWindow>(std::make_unique<testing::FakeLibrary>());
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    void nothingOverlapsOrIsCutFrom1280x680Up() {
        // One window passes through all the sizes in turn, and the first failing size ends the
        // test, leaving larger ones untried.
        for (const QSize size : {QSize(1280, 680), QSize(1366, 768), QSize(1920, 1080)}) {
            showAt(size);
            QStringList problems;
            walk(window_.get(), problems);
            QVERIFY2(problems.isEmpty(), qPrintable(QString("%1x%2:\n").arg(size.width()).arg(size.height()) +
                                                    problems.join('\n')));
            // Taken before the scroll bar check, so a picture exists even when that check fails.
            screenshot(QString("window-%1x%2").arg(size.width()).arg(size.height()));
            auto* scroll = window_->findChild<QScrollArea*>("windowScroll");
            // Used only in the failure text, to show how much room the controls wanted.
            const QSize needed = scroll->widget()->minimumSizeHint();
            QVERIFY2(!scroll->verticalScrollBar()->isVisible() && !scroll->horizontalScrollBar()->isVisible(),
                     qPrintable(QString("scrolls at %1x%2: the controls need %3x%4 in %5x%6")
                                    .arg(size.width()).arg(size.height()).arg(needed.width()).arg(needed.height())
                                    .arg(scroll->viewport()->width()).arg(scroll->viewport()->height())));
        }
    }

    void viewsGrowWithTheWindow() {
        showAt(QSize(1280, 680));
        const QSize small = window_->findChild<QWidget*>("spectrumView")->size();
        showAt(QSize(1920, 1080));
        const QSize large = window_->findChild<QWidget*>("spectrumView")->size();
        // The window gains 640x400 between the two sizes; the spectrum must get more than 300 of
        // the width and more than 150 of the height.
        QVERIFY2(large.width() > small.width() + 300 && large.height() > small.height() + 150,
                 qPrintable(QString("%1x%2 -> %3x%4").arg(small.width()).arg(small.height()).arg(large.width()).arg(large.height())));
    }

    void belowTheSmallestLayoutTheWindowScrolls() {
        showAt(QSize(960, 540));
        auto* scroll = window_->findChild<QScrollArea*>("windowScroll");
        // Either bar will do, since which direction runs short depends on fonts and style.
        QVERIFY(scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible());
        QStringList problems;
        // Starts at the contents because isLeaf() treats a scroll area as one piece, so a walk
        // from above would not enter it.
        walk(window_->findChild<QWidget*>("windowContents"), problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        screenshot("window-960x540");
    }

    void changingTextsMoveNothing() {
        showAt(QSize(1280, 680));
        auto* compile = window_->findChild<QWidget*>("compileButton");
        // Measured in window coordinates: pos() is relative to the parent and would miss a move of
        // the whole panel around the button.
        const QPoint before = compile->mapTo(window_.get(), QPoint(0, 0));
        auto* message = window_->findChild<MessageLabel*>("errtext");
        // A message of up to three lines, a long path among them, moves nothing.
        const QString path = "/tmp/read-only/response.frd";
        const QString threeLines = "cannot write " + path + ": Read-only file system";
        window_->controller().showMessage(MessageKind::kFileAction, threeLines.toStdString());
        // The sliders change while the message stands, so the one position check below covers
        // both.
        window_->controls().eq1.setFloatValue(0);
        window_->findChild<QSlider*>("eq1")->setValue(0);
        window_->findChild<QSlider*>("eq2")->setValue(200);
        QTest::qWait(50);
        // Guards the premise: a message that fitted on one line would prove nothing about
        // wrapping, and one beyond the reserve belongs to the second half of the test.
        QVERIFY2(message->linesNeeded() >= 2 && message->linesNeeded() <= MessageLabel::kReservedLines,
                 qPrintable(QString::number(message->linesNeeded()) + " lines at " + QString::number(message->width())));
        QCOMPARE(compile->mapTo(window_.get(), QPoint(0, 0)), before);
        QVERIFY(message->showsWhole());
        QCOMPARE(message->toolTip(), threeLines);
        // A longer one keeps the label's height and moves nothing: its first
        // lines, the last one cut by an ellipsis; the tooltip is the whole new message.
        const int height = message->height();
        // The 300 letters hold no space, so the label cannot rely on word breaks to fit them.
        const std::string longer = std::string(300, 'x') + " a very long message that wraps";
        window_->controller().showMessage(MessageKind::kFileAction, longer);
        QTest::qWait(50);
        QVERIFY(message->linesNeeded() > MessageLabel::kReservedLines);
        QVERIFY(!message->showsWhole());
        // Compared with the height measured while the shorter message was showing.
        QCOMPARE(message->height(), height);
        QCOMPARE(compile->mapTo(window_.get(), QPoint(0, 0)), before);
        QCOMPARE(message->shownLines().size(), MessageLabel::kReservedLines);
        QVERIFY(message->shownLines().back().endsWith(QChar(0x2026)));
        QCOMPARE(message->toolTip(), QString::fromStdString(longer));
        // Only the drawn lines are cut; text() still returns the full message, so code reading the
        // label sees all of it.
        QCOMPARE(message->text(), QString::fromStdString(longer));
    }

    // A message of four lines (as long as the program's longest) moves no
    // button: a click meant for an example still hits it.
    void aFourLineMessageMovesNoButton() {
        showAt(QSize(1280, 680));
        auto* message = window_->findChild<MessageLabel*>("errtext");
        QList<QPoint> before;
        const char* buttons[] = {"compileButton", "example1", "example2", "example3", "example4"};
        // Positions are stored in the order of `buttons`, which the final loop relies on when it
        // pairs them by index.
        for (const char* name : buttons) before << window_->findChild<QWidget*>(name)->mapTo(window_.get(), QPoint(0, 0));
        std::string text = "cannot write /tmp/read-only/response.frd: Read-only file system";
        // How many words fill four lines depends on font and width, so the text grows until the
        // label reports four. Each step adds only two short words, so that it does not jump past
        // four; if 200 steps are not enough, the comparison after the loop fails.
        for (int words = 0; words < 200; ++words) {
            window_->controller().showMessage(MessageKind::kFileAction, text);
            QTest::qWait(10);
            if (message->linesNeeded() >= 4) break;
            text += " and more";
        }
        QCOMPARE(message->linesNeeded(), 4);
        // Four lines must appear uncut; otherwise the buttons could stay put merely because the
        // label had shortened the text.
        QVERIFY(message->showsWhole());
        for (std::size_t i = 0; i < std::size(buttons); ++i)
            QCOMPARE(window_->findChild<QWidget*>(buttons[i])->mapTo(window_.get(), QPoint(0, 0)), before[static_cast<int>(i)]);
    }
};

QTEST_MAIN(WindowLayout)
#include "window_layout_test.moc"
