// The real window on a real X server (run under Xvfb): start the app over the
// built-in loopback device, put a script in and compile it (example 4 when
// that action is bound, otherwise a script typed into the editor), start,
// wait for traces, take a screenshot of the window from the X server and look
// for trace-coloured pixels inside both views; then compile a script that
// fails and see its line marked; and messages of one to eight lines, which
// move no button. With SCOPELAB_SCREENSHOT set, the screenshot
// is written there (scripts/screenshot.sh writes the README's); otherwise the
// README's screenshot must be one of this window: the same size, and both
// views where they are now.

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "audio/loopback_library.h"
#include "tests/support/fresh_settings.h"
#include "ui/main_window.h"
#include "ui/message_label.h"
#include "ui/script_editor.h"

using namespace scopelab;

class WindowUnderX : public QObject {
    Q_OBJECT

private slots:
    void tracesAppearInBothViews() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        scopelab::testing::useFreshSettings();
        MainWindow window(std::make_unique<LoopbackLibrary>());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* example4 = window.findChild<QPushButton*>("example4");
        auto* compile = window.findChild<QPushButton*>("compileButton");
        QVERIFY(example4 && compile);
        if (example4->isEnabled() && compile->isEnabled()) {
            QTest::mouseClick(example4, Qt::LeftButton);
            QVERIFY(!window.controls().list.string().empty());
        } else {
            window.editor()->setFocus();
            for (const char* line : {"Lch=gain(Lch,1.0)", "ch1=gain(Lch,1.0)", "spa=gain(Lch,1.0)"}) {
                QTest::keyClicks(window.editor(), line);
                QTest::keyClick(window.editor(), Qt::Key_Return);
            }
            QCOMPARE(window.controls().list.string(), std::string("Lch=gain(Lch,1.0)\nch1=gain(Lch,1.0)\nspa=gain(Lch,1.0)\n"));
        }
        if (compile->isEnabled()) QTest::mouseClick(compile, Qt::LeftButton);

        // Scales that keep a signal of the examples' size on screen.
        window.findChild<QComboBox*>("ch2_scale")->setCurrentIndex(2);  // 0.5 / div
        window.findChild<QComboBox*>("reflevel")->setCurrentIndex(0);   // 20 dB
        window.findChild<QComboBox*>("dbscale")->setCurrentIndex(0);    // 20 dB / div
        QTest::mouseClick(window.findChild<QPushButton*>("startButton"), Qt::LeftButton);
        // Wait until both views have had a trace and repainted it.
        QTRY_VERIFY_WITH_TIMEOUT(window.controller().counters().cycles.load() > 40, 5000);
        QTest::qWait(300);

        QScreen* screen = window.screen();
        const QPixmap shot = screen->grabWindow(window.winId());
        QVERIFY(!shot.isNull());
        const QImage image = shot.toImage();
        const qreal ratio = shot.devicePixelRatio();
        auto greenIn = [&](const char* name) {
            const QWidget* view = window.findChild<QWidget*>(name);
            const QRect r(view->mapTo(&window, QPoint(0, 0)) * ratio, view->size() * ratio);
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    n += p.green() > p.red() + 100 && p.green() > p.blue() + 60;  // the trace colour, also blended at its edges
                }
            }
            return n;
        };
        const int scopeGreen = greenIn("oscilloscopeView");
        const int spectrumGreen = greenIn("spectrumView");
        const QString path = qEnvironmentVariable("SCOPELAB_SCREENSHOT");
        if (!path.isEmpty()) {
            QVERIFY(image.save(path, "PNG"));
        } else {
            const QImage readme(QStringLiteral(SCOPELAB_README_SCREENSHOT));
            QVERIFY2(readme.size() == image.size(),
                     qPrintable(QString("docs/screenshot.png is %1x%2, the window %3x%4: take it again "
                                        "with scripts/screenshot.sh")
                                    .arg(readme.width()).arg(readme.height()).arg(image.width()).arg(image.height())));
            // Just inside each view's corners its background, just outside the
            // panel's, in both pictures.
            for (const char* name : {"oscilloscopeView", "spectrumView"}) {
                const QWidget* view = window.findChild<QWidget*>(name);
                const QRect r(view->mapTo(&window, QPoint(0, 0)) * ratio, view->size() * ratio);
                for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                    const int dx = corner.x() == r.left() ? 1 : -1, dy = corner.y() == r.top() ? 1 : -1;
                    for (const int step : {3, -3}) {
                        const QPoint at = corner + QPoint(dx * step, dy * step);
                        QVERIFY2(readme.pixelColor(at) == image.pixelColor(at),
                                 qPrintable(QString("docs/screenshot.png differs from the window at %1,%2 (%3 of %4): "
                                                    "take it again with scripts/screenshot.sh")
                                                .arg(at.x()).arg(at.y()).arg(step > 0 ? "inside" : "outside", name)));
                    }
                }
            }
        }
        QVERIFY2(scopeGreen > 300, qPrintable(QString("scope: %1 trace pixels").arg(scopeGreen)));
        QVERIFY2(spectrumGreen > 300, qPrintable(QString("spectrum: %1 trace pixels").arg(spectrumGreen)));
        QTest::mouseClick(window.findChild<QPushButton*>("stopButton"), Qt::LeftButton);

        // A compile error marks the line the compiler stopped at: of eight new
        // destinations, the seventh is the first beyond the last buffer.
        QString sines;
        for (int i = 1; i <= 8; ++i) sines += QString("d%1=sin(100,1)\n").arg(i);
        window.editor()->setPlainText(sines);
        QTest::mouseClick(compile, Qt::LeftButton);
        QCOMPARE(window.controls().errtext.stringValue(), std::string("Over 10 buffers limit"));
        QCOMPARE(window.editor()->markedLine(), 6);
    }

    // A message of any length keeps the message line's height: no button of
    // the window moves or changes its size, from one line to many, and the
    // whole message is the line's tooltip.
    void aMessageOfAnyLengthMovesNoButton() {
        scopelab::testing::useFreshSettings();
        MainWindow window(std::make_unique<LoopbackLibrary>());
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        auto* message = window.findChild<MessageLabel*>("errtext");
        QVERIFY(message);
        auto geometry = [&] {
            QStringList all;
            for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
                if (!b->isVisible()) continue;
                const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
                all << QString("%1 \"%2\" %3,%4 %5x%6")
                           .arg(b->objectName(), b->text())
                           .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
            return all;
        };
        const QStringList before = geometry();
        QVERIFY(before.size() > 10);
        const int height = message->height();
        for (const int lines : {1, 4, 5, 8}) {
            std::string text = "cannot write r.frd";
            for (int words = 0; words < 400; ++words) {
                window.controller().showMessage(MessageKind::kFileAction, text);
                QTest::qWait(5);
                if (message->linesNeeded() >= lines) break;
                text += " and more";
            }
            QCOMPARE(message->linesNeeded(), lines);
            QTest::qWait(50);
            QCOMPARE(geometry(), before);
            QCOMPARE(message->height(), height);
            QCOMPARE(message->showsWhole(), lines <= MessageLabel::kReservedLines);
            QCOMPARE(message->toolTip(), QString::fromStdString(text));
        }
    }
};

QTEST_MAIN(WindowUnderX)
#include "window_xvfb_test.moc"
