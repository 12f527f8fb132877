// The window's feedback and the work it keeps: undo after an example, the
// prompt on quitting with unsaved edits, the status line and message after a
// refused source switch, the Save response button, saves that say so and
// messages that go once their condition has ended.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <vector>

#include "script/examples.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fresh_settings.h"
#include "ui/main_window.h"
#include "ui/script_editor.h"
#include "ui/view_widgets.h"

using namespace scopelab;

// Drives a real MainWindow over a fake audio library and checks what the user is told and what
// work is kept. Each test starts from the window that init() builds, with fresh settings and a
// temporary home folder, and cleanup() destroys it. The tests act on widgets looked up by object
// name, hand blocks to the fake input card, then poll the window by hand before reading its texts.
// Those texts come from three places: the message label, the status bar's temporary message and
// the window's status text.
class WindowFeedback : public QObject {
    Q_OBJECT

private:
    // Not owned: the library moves into the window, so this pointer dangles once cleanup() has
    // reset window_, until the next init() sets it again.
    testing::FakeLibrary* library_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    // cleanup() leaves this alone, so the folder outlives the window using it; the next init()
    // replaces it, which deletes the old directory.
    std::unique_ptr<QTemporaryDir> home_;

    // A missing widget aborts the whole run, not just one test: QVERIFY expands to a plain return
    // and cannot be used in a function that returns a value.
    template <class W>
    W* find(const char* name) {
        W* w = window_->findChild<W*>(name);
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // Polls by hand, so that a test can read refreshed texts without waiting for a timer.
    void rounds() {
        for (int i = 0; i < 6; ++i) window_->poll();
    }
    // One block of 512 frames at constant levels, 0.1 left and 0 right. The cursor test below
    // expects exactly these two levels in its readout.
    void deliver() {
        std::vector<float> l(512, 0.1f), r(512, 0.0f);
        library_->lastInput->deliver(l, r);
        rounds();
    }
    QString message() { return find<QLabel>("errtext")->text(); }
    // The status bar's temporary message, which is separate from the window's statusText().
    QString statusMessage() { return window_->statusBar()->currentMessage(); }
    // Puts the script into the model rather than typing it, then compiles through the real button.
    void compile(const std::string& script) {
        window_->controls().list.setString(script);
        QTest::mouseClick(find<QPushButton>("compileButton"), Qt::LeftButton);
        rounds();
    }

private slots:
    void init() {
        testing::useFreshSettings();
        home_ = std::make_unique<QTemporaryDir>();
        // Tests expect saves under home_/Documents, so the runner's own setting must not
        // interfere. It stays unset for the rest of the process.
        qunsetenv("XDG_CONFIG_HOME");
        auto library = std::make_unique<testing::FakeLibrary>();
        // Taken before the move below, after which `library` is null.
        library_ = library.get();
        window_ = std::make_unique<MainWindow>(std::move(library));
        // Documents is not created here: a test that needs a save to succeed makes it first, and
        // others rely on its absence to make a save fail.
        window_->controller().setHomeDirectory(home_->path().toStdString());
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    void anExampleCanBeUndone() {
        ScriptEditor* editor = window_->editor();
        editor->setFocus();
        QTest::keyClicks(editor, "mine=gain(Lch,1)");
        QTest::mouseClick(find<QPushButton>("example2"), Qt::LeftButton);
        QCOMPARE(editor->toPlainText().toStdString(), std::string(exampleScript(2)));
        QVERIFY(find<QPushButton>("example2")->toolTip().contains("crossfeed"));
        editor->setFocus();
        // A single Ctrl+Z must bring back the whole typed text, so loading an example has to be
        // one undoable edit. Qt's setPlainText() would clear the undo history and fail here.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("mine=gain(Lch,1)"));
        // The model must follow the undo too, or it would keep the example while the editor shows
        // the typed script.
        QCOMPARE(window_->controls().list.string(), std::string("mine=gain(Lch,1)"));
    }

    void quittingWithUnsavedEditsAsks() {
        QVERIFY(QDir(home_->path()).mkpath("Documents"));
        int asked = 0;
        MainWindow::UnsavedChoice answer = MainWindow::UnsavedChoice::Cancel;
        // Both locals are captured by reference, so assigning `answer` later changes the reply
        // without installing a new prompt. They are gone by the time cleanup() runs, so destroying
        // the window must not ask.
        window_->setUnsavedPrompt([&] {
            ++asked;
            return answer;
        });
        // Nothing edited: no question.
        QVERIFY(!window_->scriptModified());
        QTest::keyClicks(window_->editor(), "a=sin(100,1)");
        // close() returns false when the window refuses the close event, which is how Cancel shows
        // here.
        QVERIFY(!window_->close());
        QCOMPARE(asked, 1);
        QVERIFY(window_->isVisible());
        answer = MainWindow::UnsavedChoice::Save;
        QVERIFY(window_->close());
        QCOMPARE(asked, 2);
        // No name was typed, so the script goes under the file field's initial text, "test".
        QFile saved(home_->path() + "/Documents/test");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("a=sin(100,1)"));
    }

    void discardQuitsAndASaveThatFailsKeepsTheWindow() {
        MainWindow::UnsavedChoice answer = MainWindow::UnsavedChoice::Save;
        window_->setUnsavedPrompt([&] { return answer; });
        QTest::keyClicks(window_->editor(), "x");
        QVERIFY(!window_->close());  // no Documents folder: the save fails
        QVERIFY(message().contains("Documents") || !message().isEmpty());
        answer = MainWindow::UnsavedChoice::Discard;
        QVERIFY(window_->close());
    }

    void refusedSourceSwitchKeepsTheChoiceAndTellsWhatRuns() {
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        rounds();
        QVERIFY(window_->statusText().contains("Source: sound card"));
        // Setting the index from code emits currentIndexChanged but not activated, so the window
        // has to listen to a signal that covers both users and code.
        find<QComboBox>("channelMenu")->setCurrentIndex(1);  // Sound file
        rounds();
        QVERIFY(window_->statusText().contains("Source: sound file, not playing"));
        find<QComboBox>("channelMenu")->setCurrentIndex(0);  // refused
        rounds();
        QCOMPARE(message(), QString("Unable to return to soundcard."));
        // The menu stays on the entry that was asked for, although the sound file is still the
        // source; only the status text tells which one really runs.
        QCOMPARE(find<QComboBox>("channelMenu")->currentIndex(), 0);
        QVERIFY(window_->statusText().contains("Source: sound file, not playing"));
    }

    void saveResponseOnlyWhileAMeasurementRuns() {
        auto* save = find<QPushButton>("saveResponseButton");
        QVERIFY(!save->isEnabled());
        QVERIFY(find<QWidget>("startf")->isEnabled());
        compile(std::string(exampleScript(1)));
        QVERIFY(save->isEnabled());
        QVERIFY(!find<QWidget>("startf")->isEnabled());
        // Start was never pressed and no block is delivered, so no point can arrive and the
        // request stays pending for the checks below.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(window_->controller().responseExportWaiting());
        QVERIFY(statusMessage().startsWith("Waiting for the next response point"));
        // The measurement ends before a point: the request goes with it.
        compile("a=gain(Lch,1)\n");
        QVERIFY(!window_->controller().responseExportWaiting());
        QVERIFY(!save->isEnabled());
        QVERIFY(statusMessage().contains("cancelled"));
    }

    void savesSayWhereAndExportMessagesGoAfterASuccess() {
        // A waveform export into a missing Documents folder fails ...
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        // The click only files a request; the write is attempted when the next block comes in,
        // hence the deliver() before the message is checked.
        QTest::mouseClick(find<QPushButton>("saveWaveformButton"), Qt::LeftButton);
        QVERIFY(statusMessage().startsWith("Waiting for the next block"));
        deliver();
        QVERIFY2(message().startsWith("cannot write"), qPrintable(message() + " / " + statusMessage()));
        // ... and the next one that works takes the message away.
        QVERIFY(QDir(home_->path()).mkpath("Documents"));
        QTest::mouseClick(find<QPushButton>("saveWaveformButton"), Qt::LeftButton);
        deliver();
        QCOMPARE(message(), QString());
        QCOMPARE(statusMessage(), "Saved the waveform to " + home_->path() + "/Documents/waveform.csv");

        QTest::keyClick(window_->editor(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(statusMessage(), "Saved the script to " + home_->path() + "/Documents/test");
        QVERIFY(!window_->scriptModified());
    }

    void deviceMessagesGoWhenBlocksFlowAgain() {
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        deliver();
        QVERIFY(window_->statusText().startsWith("running"));
        // A posted message is read only after rounds(), unlike one given to showMessage(), which
        // other tests read at once.
        window_->controller().postMessage(MessageKind::kDevice, "Input device \"card\": no longer available.");
        rounds();
        QCOMPARE(message(), QString("Input device \"card\": no longer available."));
        // No blocks for a while: the status line says so, the message stays.
        QTest::qWait(1100);
        rounds();
        // Holds only while the 1.1 s waited above exceeds the time the window tolerates without a
        // block; if that time grows, so must the wait.
        QVERIFY2(window_->statusText().startsWith("started, no blocks arriving"), qPrintable(window_->statusText()));
        QVERIFY(!message().isEmpty());
        deliver();
        QCOMPARE(message(), QString());
        QVERIFY(window_->statusText().startsWith("running"));
        // A compile message is not a device message: it stays.
        compile("a=sin(100,7)\n");
        // The second parameter of sin has to be 1, 2 or 3, so the 7 is refused and leaves a
        // message.
        const QString compileMessage = message();
        QVERIFY(!compileMessage.isEmpty());
        deliver();
        QCOMPARE(message(), compileMessage);
    }

    void cursorsReadAtThePointerAndPinnedOnesShowTheDifference() {
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        for (int i = 0; i < 24; ++i) {
            deliver();
            // repaint() draws immediately instead of through the event loop, so each block's trace
            // is painted before the next one arrives.
            window_->findChild<QWidget*>("oscilloscopeView")->repaint();
            window_->findChild<QWidget*>("spectrumView")->repaint();
        }
        auto* scope = find<OscilloscopeWidget>("oscilloscopeView");
        const QPoint at(scope->width() / 6, scope->height() / 2);
        QTest::mouseMove(scope, at);
        scope->repaint();
        // 96 samples across the width at 96 kHz: a sixth of it is about 167 µs;
        // the block's constant levels on both traces.
        const QString readout = scope->readoutText();
        // The pattern accepts 160 to 179 µs, which leaves room for the pointer's x being cut to a
        // whole pixel. It is anchored at both ends, so extra text in the readout fails.
        QVERIFY2(readout.contains(QRegularExpression("^1[67]\\d \u00b5s  1: 0.1  2: 0$")), qPrintable(readout));
        QTest::mouseClick(scope, Qt::LeftButton, {}, at);
        QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(scope->width() / 3, scope->height() / 2));
        QCOMPARE(scope->pinnedCount(), 2);
        // One right click removes both pins, not just the one under the pointer.
        QTest::mouseClick(scope, Qt::RightButton, {}, at);
        QCOMPARE(scope->pinnedCount(), 0);

        auto* spectrum = find<SpectrumWidget>("spectrumView");
        QTest::mouseMove(spectrum, QPoint(spectrum->width() / 2, spectrum->height() / 2));
        spectrum->repaint();
        QVERIFY2(spectrum->readoutText().endsWith(" dB)"), qPrintable(spectrum->readoutText()));
        QVERIFY2(spectrum->readoutText().contains(" dBFS  ("), qPrintable(spectrum->readoutText()));
        QVERIFY(spectrum->readoutText().contains("Hz"));
        const QString dir = qEnvironmentVariable("SCOPELAB_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            // The right click above cleared the pins, so they are set again for the picture.
            QTest::mouseClick(scope, Qt::LeftButton, {}, at);
            QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(scope->width() / 3, scope->height() / 2));
            QTest::mouseMove(scope, QPoint(scope->width() / 2, scope->height() / 3));
            QVERIFY(scope->grab().save(dir + "/cursors-scope.png"));
            QTest::mouseClick(spectrum, Qt::LeftButton, {}, QPoint(spectrum->width() / 3, spectrum->height() / 2));
            QVERIFY(spectrum->grab().save(dir + "/cursors-spectrum.png"));
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below
// it.
QTEST_MAIN(WindowFeedback)
#include "window_feedback_test.moc"
