// The window through its real widgets, on the offscreen platform: pop-ups,
// dials, sliders, fields and buttons reach their models and the fields they
// drive; readouts and the message line show what the cycle and the controller
// wrote. Blocks are delivered by a scripted card on the test's thread.

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QDir>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>
#include <atomic>
#include <clocale>
#include <deque>
#include <cmath>
#include <fstream>
#include <vector>

#include "tests/support/fake_audio.h"
#include "tests/support/fresh_settings.h"
#include "base/popup_tables.h"
#include "script/examples.h"
#include "ui/main_window.h"
#include "ui/response_actions.h"
#include "ui/picture_cache.h"
#include "ui/qt_painter.h"
#include "views/overlay.h"
#include "ui/script_editor.h"
#include "ui/view_widgets.h"
#include "ui/window_view.h"

using namespace scopelab;

namespace {

// A view the window does not have, added as the window adds one: its class,
// its widget, its box and switch, and one entry of the window's list. It
// counts the blocks of a slot of the display divider no other view takes.
class CountingView : public ViewSurface, public ViewSink {
public:
    static constexpr int32_t kSlot = 5;
    CountingView() : ViewSurface(0, 0) {}
    void viewBlock(const ViewBlock& block) override {
        if (block.divider != kSlot) return;
        counted.fetch_add(1, std::memory_order_relaxed);
        needsDisplay();
    }
    void drawRect(Painter&) override { ++drawn; }
    std::atomic<int> counted{0};
    int drawn = 0;
};

class CountingWidget : public ViewWidget {
public:
    CountingWidget(CountingView& view, QWidget* parent) : ViewWidget(100, 50, parent), view_(view) {}
    ViewSurface& surface() override { return view_; }

protected:
    void paintEvent(QPaintEvent*) override {
        paintScaled([this](QtPainter& adapter) { view_.drawRect(adapter); });
    }

private:
    CountingView& view_;
};

class CountingWindowView : public WindowView {
public:
    explicit CountingWindowView(WindowViewContext& context) : view(context.views.make<CountingView>()) {}
    QWidget* buildBox() override {
        auto* box = new QGroupBox("Counting");
        box->setObjectName("countingPanel");
        widget_ = new CountingWidget(view, box);
        (new QVBoxLayout(box))->addWidget(widget_);
        return box;
    }
    ViewWidget& widget() override { return *widget_; }
    ViewSwitch viewSwitch() const override { return {"&Counting", "countingAction", "counting/shown"}; }

    CountingView& view;

private:
    CountingWidget* widget_ = nullptr;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    // Owned by the window once init() or reopen() has handed it over. Both set this pointer again,
    // because the old library goes with the old window.
    testing::FakeLibrary* library_ = nullptr;
    std::unique_ptr<MainWindow> window_;

    // Ends the program when the name or the type does not match, so the tests can use the result
    // at once.
    template <class W>
    W* find(const char* name) {
        W* w = window_->findChild<W*>(name);
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // One block through the input card, then one round of the GUI timer.
    void deliver(float left, float right, int n = 512) {
        std::vector<float> l(static_cast<size_t>(n), left), r(static_cast<size_t>(n), right);
        library_->lastInput->deliver(l, r);
        window_->poll();
        for (int i = 0; i < 6; ++i) window_->poll();
    }
    // Redraws both views, as the window would, so the next block is taken.
    void repaint() {
        window_->findChild<QWidget*>("oscilloscopeView")->repaint();
        window_->findChild<QWidget*>("spectrumView")->repaint();
    }
    // Qt signals a changed index only if it differs from the current one. Choosing the entry
    // already shown does nothing, so a test has to move away before it can check that entry.
    void choose(const char* name, int index) { find<QComboBox>(name)->setCurrentIndex(index); }

private slots:
    void init() {
        // Must come before the window is built, so that nothing kept by an earlier test is read at
        // construction.
        testing::useFreshSettings();
        auto library = std::make_unique<testing::FakeLibrary>();
        library_ = library.get();
        window_ = std::make_unique<MainWindow>(std::move(library));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    // The fixed choices of the pop-ups; the rate menu, which may gain a rate,
    // is checked against its table in the next test.
    void popupItemsCarryTheirTagsAndTitles() {
        struct Case {
            const char* name;
            QStringList titles;
        };
        const Case cases[] = {
            {"sizeMenu", {"512 samples", "1024 samples", "2048 samples"}},
            {"ch1_scale", {"0.1 / div", "0.2 / div", "0.5 / div", "1 / div", "2 / div"}},
            {"timescale", {"0.1 ms", "0.2 ms", "0.5 ms", "1 ms", "2 ms", "5 ms", "10 ms"}},
            {"trigmode", {"Free run", "Triggered"}},
            {"reflevel", {"20 dB", "10 dB", "0 dB", "\u221210 dB", "\u221220 dB", "\u221230 dB"}},
            {"dbscale", {"20 dB / div", "10 dB / div", "5 dB / div", "2 dB / div", "1 dB / div"}},
        };
        for (const Case& c : cases) {
            auto* box = find<QComboBox>(c.name);
            QCOMPARE(box->count(), c.titles.size());
            for (int i = 0; i < box->count(); ++i) {
                QCOMPARE(box->itemText(i), c.titles[i]);
                QCOMPARE(box->itemData(i).toInt(), i + 1);
            }
        }
        // What the window shows at start equals what the views fall back to.
        QCOMPARE(find<QComboBox>("timescale")->currentText(), QString("1 ms"));
        QCOMPARE(find<QComboBox>("dbscale")->currentText(), QString("10 dB / div"));
        QCOMPARE(find<QComboBox>("reflevel")->currentText(), QString("0 dB"));
        QCOMPARE(find<QComboBox>("rateMenu")->currentText(), QString("96000 Hz"));
    }

    // Every fixed pop-up shows its table's rows: the controller, the views and
    // the tool read the same tables.
    void popupsShowTheirTables() {
        // Both vertical scale menus are checked against the same table, so a row added there has
        // to appear in each of them.
        const std::pair<const char*, std::vector<PopupItem>> menus[] = {
            {"rateMenu", popups::kSampleRate.items()},        {"sizeMenu", popups::kBlockLength.items()},
            {"channelMenu", popups::kSource.items()},         {"oscilloMenu", popups::kOscilloscopeMode.items()},
            {"ch1_scale", popups::kVerticalScale.items()},    {"ch2_scale", popups::kVerticalScale.items()},
            {"timescale", popups::kTimeScale.items()},        {"trigmode", popups::kTriggerMode.items()},
            {"reflevel", popups::kReferenceLevel.items()},    {"dbscale", popups::kDbScale.items()},
        };
        for (const auto& [name, items] : menus) {
            auto* box = find<QComboBox>(name);
            QCOMPARE(box->count(), static_cast<int>(items.size()));
            for (int i = 0; i < box->count(); ++i) {
                QCOMPARE(box->itemText(i), QString::fromStdString(items[i].title));
                QCOMPARE(box->itemData(i).toInt(), items[i].tag);
            }
        }
    }

    void eachPopupReachesItsField() {
        scopelab::Display& d = window_->display();
        Speana& s = window_->speana();
        const float scales[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f};
        for (int i : {1, 2, 3, 4, 0}) {
            choose("ch1_scale", i);
            choose("ch2_scale", 4 - i);
            QCOMPARE(d.ch1_scale.load(), scales[i]);
            QCOMPARE(d.ch2_scale.load(), scales[4 - i]);
        }
        const float times[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f};
        for (int i = 0; i < 7; ++i) {
            choose("timescale", i);
            QCOMPARE(d.tscale.load(), times[i]);
        }
        choose("trigmode", 1);
        QCOMPARE(d.buttrig.load(), 1);
        choose("trigmode", 0);
        QCOMPARE(d.buttrig.load(), 0);
        const float refs[] = {20, 10, 0, -10, -20, -30};
        for (int i = 0; i < 6; ++i) {
            choose("reflevel", i);
            QCOMPARE(s.reflevel.load(), refs[i]);
        }
        const float dbs[] = {20, 10, 5, 2, 1};
        for (int i = 0; i < 5; ++i) {
            choose("dbscale", i);
            QCOMPARE(s.dbscale.load(), dbs[i]);
        }
        Oscilloscope& c = window_->controller();
        // Every rate of the table, last first (the one shown at start is not the last).
        const auto rates = popups::kSampleRate.entries();
        for (int i = static_cast<int>(rates.size()) - 1; i >= 0; --i) {
            choose("rateMenu", i);
            QCOMPARE(c.sampleRate(), rates[static_cast<std::size_t>(i)].value);
        }
        const int sizes[] = {512, 1024, 2048};
        for (int i : {2, 1, 0}) {
            choose("sizeMenu", i);
            QCOMPARE(c.blockLength(), sizes[i]);
        }
        choose("oscilloMenu", 1);
        QVERIFY(c.xyMode());
        choose("oscilloMenu", 0);
        QVERIFY(!c.xyMode());
        QCOMPARE(find<QComboBox>("inputDeviceMenu")->count(), 0);  // the scripted cards fill no menu
    }

    void dialsDriveReadoutsAndOffsetsWhateverTheLocale() {
        // Under LC_ALL=de_DE.UTF-8 the process really uses a decimal comma here.
        if (qEnvironmentVariableIsSet("SCOPELAB_EXPECT_DECIMAL_COMMA")) {
            QCOMPARE(QString(std::localeconv()->decimal_point), QString(","));
        }
        // The values lie on both sides of the dial's jump: 50 reads 5.0, the next step 51 reads
        // -4.9, and 100 is back at 0.0.
        find<QDial>("dial3")->setValue(50);
        find<QDial>("dial4")->setValue(51);
        find<QDial>("dial6")->setValue(100);
        // A silent block leaves the offsets as the only thing that moves the traces. It must
        // follow the dial settings, as the trace is built from the block, and the polls in
        // deliver() refresh the readouts.
        deliver(0.0f, 0.0f);
        QCOMPARE(find<QLineEdit>("ch1offset")->text(), QString("5.0"));
        QCOMPARE(find<QLineEdit>("ch2offset")->text(), QString("-4.9"));
        QCOMPARE(find<QLineEdit>("trigvolt")->text(), QString("0.0"));
        // The offsets apply: 5.0 and -4.9 at 0.1 per division of 40 points.
        const Path& trace = window_->display().path.acquire();
        // One subpath for each channel with 512 points apiece, so element 0 starts the first trace
        // and element 512 the second.
        QCOMPARE(trace.subpathCount(), std::size_t{2});
        // 40 points for 0.1 make 400 points per unit around the middle at 160. The first trace
        // lies at 160 + 2000 = 2160 and the second at 160 - 1960 = -1800, both far outside the
        // view and not clamped.
        QCOMPARE(trace.elements().front().y, std::trunc(160.0f + 5.0f * 400.0f));
        QCOMPARE(trace.elements()[512].y, std::trunc(160.0f + -4.9f * 400.0f));
    }

    void slidersFieldsAndButtonsReachTheirModels() {
        WindowControls& c = window_->controls();
        find<QSlider>("vol1")->setValue(25);
        QCOMPARE(c.vol1.floatValue(), 0.25f);
        find<QSlider>("eq3")->setValue(150);
        QCOMPARE(c.eq3.floatValue(), 150.0f);
        QCOMPARE(c.eq9.floatValue(), 100.0f);

        auto* startf = find<QLineEdit>("startf");
        startf->clear();
        QTest::keyClicks(startf, "20.5");
        QCOMPARE(window_->speana().startf->floatValue(), 20.5f);
        QCOMPARE(find<QLineEdit>("stopf")->text(), QString("100000"));
        auto* file = find<QLineEdit>("file");
        QCOMPARE(file->text(), QString("test"));
        file->clear();
        QTest::keyClicks(file, "mine");
        QCOMPARE(c.file.stringValue(), std::string("mine"));

        QTest::mouseClick(find<QPushButton>("oscilloHold"), Qt::LeftButton);
        QCOMPARE(window_->display().buton.load(), 1);
        QTest::mouseClick(find<QPushButton>("speanaHold"), Qt::LeftButton);
        QCOMPARE(window_->speana().but_on.load(), 1);
        QTest::mouseClick(find<QPushButton>("speanaHold"), Qt::LeftButton);
        QCOMPARE(window_->speana().but_on.load(), 0);
        QTest::mouseClick(find<QPushButton>("saveWaveformButton"), Qt::LeftButton);
        QVERIFY(window_->controller().waveformExportWaiting());
        // No measurement runs: nothing to save.
        QTest::mouseClick(find<QPushButton>("saveResponseButton"), Qt::LeftButton);
        QVERIFY(!window_->controller().responseExportWaiting());
        QTest::mouseClick(find<QPushButton>("calButton"), Qt::LeftButton);
        QVERIFY(window_->controller().calibrationOn());
        QVERIFY(find<QPushButton>("calButton")->isChecked());

        library_->log.clear();
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        QVERIFY(library_->log.contains("in.start"));
        window_->poll();
        QVERIFY(window_->statusText().contains("running"));
        QVERIFY(window_->statusText().contains("96000 Hz"));
        deliver(0.1f, 0.1f);
        QTest::mouseClick(find<QPushButton>("stopButton"), Qt::LeftButton);
        QVERIFY(library_->log.contains("in.stop"));
        QVERIFY(window_->statusText().contains("stopped"));
        // No cycle runs: no load.
        QVERIFY2(window_->statusText().contains("load 0.0 %"), qPrintable(window_->statusText()));
    }

    void readoutsProgressAndMessageLineUpdate() {
        WindowControls& c = window_->controls();
        c.value2.setFloatValue(1.5f);
        c.progress.setDoubleValue(0.25);
        for (int i = 0; i < 6; ++i) window_->poll();
        QCOMPARE(find<QLineEdit>("value2")->text(), QString("1.500000"));
        QCOMPARE(find<QProgressBar>("progress")->value(), 250);

        ScriptEditor* editor = window_->editor();
        editor->setFocus();
        for (const char* line : {"a=sin(100,1)", "b=sin(200,5)"}) {
            QTest::keyClicks(editor, line);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        QCOMPARE(c.list.string(), std::string("a=sin(100,1)\nb=sin(200,5)\n"));
        window_->controller().showMessage(MessageKind::kCompile, "sin 2nd parameter should be 1,2 or 3", 2);
        QCOMPARE(find<QLabel>("errtext")->text(), QString("sin 2nd parameter should be 1,2 or 3"));
        QCOMPARE(editor->markedLine(), 1);
        // Marks go by the line the sender names, not the message's words.
        window_->controller().showMessage(MessageKind::kFileAction, "line 1: not a script line");
        QCOMPARE(editor->markedLine(), -1);
        window_->controller().showMessage(MessageKind::kCompile, "line 2: expected name=keyword(first,second)", 2);
        QCOMPARE(editor->markedLine(), 1);
        QTest::keyClicks(editor, "x");
        QCOMPARE(editor->markedLine(), -1);
        c.list.setString("loaded\n");
        QCOMPARE(editor->toPlainText(), QString("loaded\n"));
    }

    void compileLoadSaveExamplesAndTheirShortcuts() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Documents"));
        qunsetenv("XDG_CONFIG_HOME");  // the Documents folder is home/Documents
        window_->controller().setHomeDirectory(home.path().toStdString());
        WindowControls& c = window_->controls();
        ScriptEditor* editor = window_->editor();

        for (int n = 1; n <= 4; ++n) {
            QTest::mouseClick(find<QPushButton>(("example" + std::to_string(n)).c_str()), Qt::LeftButton);
            QCOMPARE(editor->toPlainText().toStdString(), std::string(exampleScript(n)));
        }
        QTest::mouseClick(find<QPushButton>("compileButton"), Qt::LeftButton);
        QCOMPARE(find<QLabel>("errtext")->text(), QString());
        QVERIFY(window_->controller().network().commands().commtotal > 0);

        // Save under a typed name, change the text, load it back.
        auto* file = find<QLineEdit>("file");
        file->clear();
        QTest::keyClicks(file, "mine");
        QTest::mouseClick(find<QPushButton>("saveButton"), Qt::LeftButton);
        QVERIFY(QFile::exists(home.path() + "/Documents/mine"));
        editor->setPlainText("changed\n");
        QTest::mouseClick(find<QPushButton>("loadButton"), Qt::LeftButton);
        QCOMPARE(editor->toPlainText().toStdString(), std::string(exampleScript(4)));

        // The same through the keyboard, with an error marked on its line.
        editor->setFocus();
        editor->setPlainText("a=gain(Lch,1)\nb=sin(100,5)\n");
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        editor->setPlainText("other\n");
        QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("a=gain(Lch,1)\nb=sin(100,5)\n"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(find<QLabel>("errtext")->text(), QString("sin 2nd parameter should be 1,2 or 3"));
        QCOMPARE(c.errtext.stringValue(), std::string("sin 2nd parameter should be 1,2 or 3"));
        QCOMPARE(editor->markedLine(), 1);
        QCOMPARE(window_->controller().network().commands().commtotal, 0);
        // A message that numbers its line marks that line.
        editor->setPlainText("a=gain(Lch,1)\nb=nothing\nc=gain(a,1)\n");
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(find<QLabel>("errtext")->text(), QString("line 2: expected name=keyword(first,second)"));
        QCOMPARE(editor->markedLine(), 1);
    }

    // The background and grid painted from the kept picture are the ones
    // painted directly, at the view's size and scaled, with and without the layer.
    void keptPicturesPaintTheSamePixels() {
        // These views stand alone, without a window, so nothing but the code below feeds or paints
        // them.
        scopelab::Display scope;
        scopelab::Speana spectrum;
        std::vector<float> a(512);
        for (int k = 0; k < 512; ++k) a[static_cast<size_t>(k)] = 0.3f * std::sin(0.07f * static_cast<float>(k));
        scope.oscillo(a.data(), a.data(), 512);
        spectrum.startf->setStringValue("20");  // the layer draws a grid of its own
        spectrum.calcFFT(a.data(), a.data(), 512, 96000);
        scopelab::Speana plain;
        plain.calcFFT(a.data(), a.data(), 512, 96000);
        // The first size is the views' own 600x320, at scale 1. The second scales by about 2.22
        // across and 1.37 down, so a kept picture must also match when the factors are fractional
        // and unequal.
        for (const QSize size : {QSize(600, 320), QSize(1331, 437)}) {
            // A new cache for each size, so the count at the end covers the pictures of this size
            // alone.
            PictureCache pictures;
            auto paint = [&](bool kept) {
                QImage images[3] = {QImage(size, QImage::Format_ARGB32_Premultiplied),
                                    QImage(size, QImage::Format_ARGB32_Premultiplied),
                                    QImage(size, QImage::Format_ARGB32_Premultiplied)};
                for (int v = 0; v < 3; ++v) {
                    // A new QImage holds undefined pixels. Without the fill, two equal paintings
                    // could still differ wherever nothing is drawn.
                    images[v].fill(Qt::black);
                    // The painter lives for one pass of the loop, so painting on an image has
                    // ended before it is copied into the result.
                    QPainter painter(&images[v]);
                    QtPainter adapter(painter, 320);
                    adapter.setScale(size.width() / 600.0, size.height() / 320.0);
                    if (kept) adapter.setPictureCache(&pictures);
                    if (v == 0) {
                        scope.drawRect(adapter);
                        overlay::drawScope(adapter, scope, overlay::ScopeContext{}, overlay::Options{});
                    } else if (v == 1) {
                        spectrum.drawRect(adapter);
                        overlay::drawSpectrum(adapter, spectrum, overlay::Options{});
                    } else {
                        plain.drawRect(adapter);  // the view's own labels, no layer over them
                    }
                }
                return std::vector<QImage>{images[0], images[1], images[2]};
            };
            const std::vector<QImage> direct = paint(false);
            QCOMPARE(paint(true), direct);  // painting the pictures
            QCOMPARE(paint(true), direct);  // from the pictures kept
            // Guards the comparison itself: if the cache were never used, the images would match
            // but no picture would have been kept.
            QVERIFY(pictures.size() >= 3);
        }
    }

    void gridIsDashedTwoOnOneOffOnPixelCentres() {
        scopelab::Display view;
        QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&image);
            QtPainter adapter(painter, 320);
            view.drawRect(adapter);
        }
        // The lowest horizontal line stands at 40.5 from the bottom, the first
        // vertical one at 60.5 from the left: one pixel row and column each.
        auto grid = [&](int x, int y) { return image.pixelColor(x, y).red() < 70; };
        // Image rows count from the top, so 40.5 from the bottom of 320 is row 279. The scan stops
        // at 37, before the vertical line at column 60 could disturb the row. In each group of
        // three, pixels 0 and 1 are drawn and 2 is not.
        for (int i = 0; i < 38; ++i) {
            QCOMPARE(grid(i, 279), i % 3 != 2);
            // The neighbouring rows must be free of grid: a line that missed the pixel centres
            // would spread over two rows.
            QCOMPARE(grid(i, 278) || grid(i, 280), false);
            QCOMPARE(grid(60, i), i % 3 != 2);
            QCOMPARE(grid(61, i), false);
        }
    }

    void sourceAndPlayButtonSwitchToTheSoundFile() {
        choose("channelMenu", 1);  // Sound file
        QVERIFY(window_->controller().soundFileMode());
        QCOMPARE(find<QLabel>("errtext")->text(), QString());
        auto* play = find<QPushButton>("playButton");
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(play->isChecked());
        QVERIFY(window_->controller().playing());
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(!play->isChecked());
        QVERIFY(!window_->controller().playing());
        choose("channelMenu", 0);  // back to the card is refused
        QCOMPARE(find<QLabel>("errtext")->text(), QString("Unable to return to soundcard."));
        QVERIFY(window_->statusText().contains("xruns 0"));
    }

    void statusLineSaysACalibrationThatIsNotApplied() {
        QTest::mouseClick(find<QPushButton>("example1"), Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>("compileButton"), Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        // Two whole sweeps of a returning tone (the fake card sends back a
        // constant; the point is the plan, not the numbers).
        Oscilloscope& c = window_->controller();
        int restarts = 0;
        for (int b = 0, previous = c.engine().netn; b < 20000 && restarts < 2; ++b) {
            std::vector<float> l(512, 0.25f), r(512, 0.0f);
            library_->lastInput->deliver(l, r);
            restarts += c.engine().netn == 0 && previous != 0;
            previous = c.engine().netn;
        }
        QCOMPARE(restarts, 2);
        QTest::mouseClick(find<QPushButton>("calButton"), Qt::LeftButton);
        for (int i = 0; i < 6; ++i) window_->poll();
        QVERIFY2(!window_->statusText().contains("not applied"), qPrintable(window_->statusText()));
        auto* rateMenu = find<QComboBox>("rateMenu");
        rateMenu->setCurrentIndex(rateMenu->findData(*popups::kSampleRate.tagForValue(48000)));  // not 96000 Hz
        for (int b = 0; b < 40; ++b) deliver(0.25f, 0.0f);  // the first points at 48000 Hz
        QVERIFY2(window_->statusText().contains(
                     "calibration on but not applied: the reference was taken at 96000 Hz, block 512, 50 steps"),
                 qPrintable(window_->statusText()));
        QVERIFY(find<QPushButton>("calButton")->toolTip().contains("not applied"));
    }

    // Stop and Start, and the cards come back on a loop a block longer: with
    // a block more of known latency in the output the reference is aligned
    // by it and the status line says so, in the FRD comment's words; with
    // the known latency as it was the move is not explained, and the
    // reference does not apply.
    void statusLineSaysACalibrationAlignedByTheKnownLatency() {
        struct Case {
            const char* what;
            int64_t pacerAfter;
            const char* said;
        };
        const Case cases[] = {
            {"explained", 512,
             "calibration on (the reference aligned by 512 frames of known path latency: a dropout or a restart "
             "changed it, nothing else)"},
            {"not explained", 0,
             "calibration on but not applied: the loop's delay moved by 512.00 samples since the reference, 0 of "
             "them known (the path latency): the rest is not explained"},
        };
        for (const Case& k : cases) {
            reopen();
            QTest::mouseClick(find<QPushButton>("example1"), Qt::LeftButton);
            QTest::mouseClick(find<QPushButton>("compileButton"), Qt::LeftButton);
            QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
            Oscilloscope& c = window_->controller();
            testing::FakeCard& in = *library_->lastInput;
            testing::FakeCard& out = *library_->lastOutput;
            // The loop: what the output was handed `delay` blocks ago comes back.
            std::deque<std::pair<std::vector<float>, std::vector<float>>> loop;
            auto sweeps = [&](int delay, int count) {
                int restarts = 0;
                for (int b = 0, previous = c.engine().netn; b < 20000 && restarts < count; ++b) {
                    loop.emplace_back(out.pushedLeft, out.pushedRight);
                    while (static_cast<int>(loop.size()) > delay) loop.pop_front();
                    std::vector<float> l = loop.front().first, r = loop.front().second;
                    l.resize(512, 0.0f);
                    r.resize(512, 0.0f);
                    in.deliver(l, r);
                    restarts += c.engine().netn == 0 && previous != 0;
                    previous = c.engine().netn;
                }
                return restarts;
            };
            in.counted.latency = PathLatency{true, 0, 0, 0, 0};
            out.counted.latency = PathLatency{true, 0, 0, 512, 0};
            QCOMPARE(sweeps(1, 2), 2);
            QTest::mouseClick(find<QPushButton>("calButton"), Qt::LeftButton);
            QCOMPARE(sweeps(1, 1), 1);
            QTest::mouseClick(find<QPushButton>("stopButton"), Qt::LeftButton);
            QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
            out.counted.latency = PathLatency{true, k.pacerAfter, 0, 512, 0};
            QCOMPARE(sweeps(2, 2), 2);
            for (int i = 0; i < 6; ++i) window_->poll();
            QVERIFY2(window_->statusText().contains(k.said), qPrintable(k.what + (": " + window_->statusText())));
        }
    }

    // The Parts' launch state of a window: what every launch starts from.
    static QString launchState(MainWindow& w) {
        const WindowControls& c = w.controls();
        const OscilloControls& o = w.display().controls;
        const SpeanaControls& s = w.speana().controls;
        QStringList parts;
        parts << QString::fromStdString(c.file.stringValue()) << QString::fromStdString(c.list.string())
              << QString::fromStdString(s.startf.stringValue()) << QString::fromStdString(s.stopf.stringValue());
        for (const PopupControl* m : {&c.rateMenu, &c.sizeMenu, &c.channelMenu, &c.oscilloMenu, &c.popup, &c.deviceMenu,
                                      &o.ch1ScaleMenu, &o.ch2ScaleMenu, &o.timescaleMenu, &o.trigmodeMenu,
                                      &s.reflevelMenu, &s.dbscaleMenu})
            parts << QString::number(m->selectedTag());
        for (const SliderControl* d : {&o.dial3, &o.dial4, &o.dial6, &c.vol1, &c.eq1, &c.eq9})
            parts << QString::number(d->floatValue());
        parts << QString::number(w.controller().sampleRate()) << QString::number(w.controller().blockLength());
        return parts.join('|');
    }
    QStringList recentEntries() {
        window_->fillRecentMenu();
        QStringList out;
        for (QAction* a : window_->recentMenu()->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    }
    void reopen() {
        window_->setUnsavedPrompt([] { return MainWindow::UnsavedChoice::Discard; });
        window_->close();
        window_.reset();
        auto library = std::make_unique<testing::FakeLibrary>();
        library_ = library.get();
        window_ = std::make_unique<MainWindow>(std::move(library));
        window_->show();
    }

    // The layer's switches, the cursors' mode, the geometry and the recent
    // scripts and references are kept; the Parts' launch state is not.
    void settingsAreKeptBeyondTheLaunchState() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Documents"));
        qunsetenv("XDG_CONFIG_HOME");
        window_->controller().setHomeDirectory(home.path().toStdString());
        // Taken before anything is changed; the window built by reopen() has to match it exactly.
        const QString launch = launchState(*window_);
        QCOMPARE(recentEntries(), QStringList{"(none)"});

        window_->findChild<QAction*>("layerAction")->setChecked(false);
        window_->findChild<QAction*>("oneColourAction")->setChecked(true);
        window_->resize(1000, 700);
        find<QLineEdit>("file")->setText("kept");
        window_->editor()->setPlainText("a=gain(Lch,1)\n");
        QTest::mouseClick(find<QPushButton>("saveButton"), Qt::LeftButton);
        const QString frd = home.path() + "/Documents/reference.frd";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before loadReference() opens it.
        std::ofstream(frd.toStdString()) << "100 0 0\n1000 -3 -45\n";
        QVERIFY(window_->findChild<ResponseActions*>("responseActions")->loadReference(frd));
        // Changes of the launch state itself, which the next launch does not keep.
        choose("rateMenu", 0);
        choose("timescale", 0);
        find<QLineEdit>("startf")->setText("20");

        reopen();
        window_->controller().setHomeDirectory(home.path().toStdString());
        QCOMPARE(launchState(*window_), launch);
        QVERIFY(!window_->findChild<QAction*>("layerAction")->isChecked());
        QVERIFY(window_->findChild<QAction*>("oneColourAction")->isChecked());
        QCOMPARE(window_->size(), QSize(1000, 700));
        // The menu is filled after the home directory has been set again, so that the saved
        // script's entry can be resolved there.
        const QStringList entries = recentEntries();
        // Scripts come before references. A script is listed by its name in the file field and a
        // reference by its full path.
        QCOMPARE(entries, (QStringList{"Script kept", "Reference " + frd}));
        // Sound files are offered in sound-file mode only.
        QVERIFY(!entries.join(' ').contains("Sound file"));

        // Choosing a recent script loads it as the Load button would.
        window_->recentMenu()->actions().front()->trigger();
        QCOMPARE(find<QLineEdit>("file")->text(), QString("kept"));
        QCOMPARE(window_->editor()->toPlainText(), QString("a=gain(Lch,1)\n"));
        // The reference is found by its label, so this step does not depend on where the
        // separators stand.
        for (QAction* a : window_->recentMenu()->actions())
            if (a->text().startsWith("Reference")) a->trigger();
        QVERIFY(window_->findChild<ResponseActions*>("responseActions")->reference().has_value());
    }

    // A store holding every setting, and names of the launch state it never
    // writes: the launch state is the Parts' all the same.
    void aFullSettingsStoreLeavesTheLaunchStateAlone() {
        const QString launch = launchState(*window_);
        {
            // The block ends the store's life before reopen(), and its destructor writes the
            // values out. The format, scope and both names must be those the window uses, or it
            // would read another store.
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "scopelab", "window");
            store.setValue("window/geometry", window_->saveGeometry());
            store.setValue("layer/shown", false);
            store.setValue("layer/oneColour", true);
            store.setValue("cursors/halfPower", true);
            store.setValue("folders/frd", "/tmp");
            store.setValue("recent/scripts", QStringList{"a", "b"});
            store.setValue("recent/references", QStringList{"/tmp/r.frd"});
            store.setValue("recent/soundFiles", QStringList{"/tmp/s.wav"});
            // "48000" differs from the launch values, such as 96000 Hz for the rate and "test" for
            // the file, so a key that was read after all would show up in launchState().
            for (const char* key : {"rate", "block", "file", "startf", "window/rate", "audio/samples"})
                store.setValue(key, "48000");
        }
        reopen();
        QCOMPARE(launchState(*window_), launch);
        // Shows that the store was really read. Without this check, an ignored store would pass
        // the comparison above too.
        QVERIFY(!window_->findChild<QAction*>("layerAction")->isChecked());
    }

    // The analyser's settings, its mode and the spectrogram's scale and
    // showing are kept, and the widgets show them; the hold is not, nor the
    // launch state. A kept set the analyser would refuse reads as the defaults.
    void analyserAndSpectrogramSettingsAreKept() {
        const QString launch = launchState(*window_);
        const LiveAnalyserSettings defaults = window_->analyser().settings();
        window_->findChild<QAction*>("analyserAction")->setChecked(true);
        window_->findChild<QAction*>("spectrogramAction")->setChecked(true);
        choose("analyserFft", 5);        // 8192
        choose("analyserWindow", 2);     // Blackman-Harris
        choose("analyserOverlap", 2);    // 75 %
        choose("analyserAverage", 1);    // exponential
        find<QSpinBox>("analyserFrames")->setValue(20);
        choose("analyserSmoothing", 4);  // 1/6 octave
        choose("analyserWeighting", 0);  // A
        find<QCheckBox>("analyserDensity")->setChecked(true);
        find<QDoubleSpinBox>("analyserTop")->setValue(-30);
        find<QDoubleSpinBox>("analyserRange")->setValue(120);
        find<QDoubleSpinBox>("spectrogramFloor")->setValue(-120);
        find<QDoubleSpinBox>("spectrogramCeiling")->setValue(-10);
        choose("spectrogramAxis", 1);
        choose("spectrogramChannel", 1);
        find<QPushButton>("spectrogramHold")->setChecked(true);
        const LiveAnalyserSettings chosen = window_->analyser().settings();
        const SpectrogramScale scale = window_->analyser().spectrogramScale();
        QCOMPARE(chosen.analysis.window, AnalysisWindow::BlackmanHarris);
        QCOMPARE(scale.channel, 1);

        reopen();
        QCOMPARE(launchState(*window_), launch);
        QVERIFY(window_->analyser().settings() == chosen);
        QVERIFY(window_->analyser().spectrogramScale() == scale);
        QVERIFY(window_->analyser().on());
        QVERIFY(window_->findChild<QAction*>("analyserAction")->isChecked());
        QVERIFY(window_->findChild<QAction*>("spectrogramAction")->isChecked());
        QVERIFY(!window_->analyser().held());
        QVERIFY(!find<QPushButton>("spectrogramHold")->isChecked());
        // The widgets show what was kept: a change to one keeps the others.
        QCOMPARE(find<QComboBox>("analyserFft")->currentIndex(), 5);
        QCOMPARE(find<QComboBox>("analyserSmoothing")->currentIndex(), 4);
        QVERIFY(find<QCheckBox>("analyserDensity")->isChecked());
        QCOMPARE(find<QDoubleSpinBox>("spectrogramFloor")->value(), -120.0);
        QCOMPARE(find<QComboBox>("spectrogramAxis")->currentIndex(), 1);
        find<QSpinBox>("analyserFrames")->setValue(21);
        LiveAnalyserSettings expected = chosen;
        expected.analysis.frames = 21;
        QVERIFY(window_->analyser().settings() == expected);

        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "scopelab", "window");
            store.setValue("analyser/fft", 1000);
            store.setValue("spectrogram/ceiling", -130);  // below the floor
        }
        reopen();
        QVERIFY(window_->analyser().settings() == defaults);
        QVERIFY(window_->analyser().spectrogramScale() == SpectrogramScale{});
        QCOMPARE(launchState(*window_), launch);
    }

    // Ctrl+Z after an example button; Ctrl+Tab and Ctrl+Shift+Tab leave the
    // editor, Tab is a character of the script.
    void keyboardUndoesExamplesAndLeavesTheEditor() {
        ScriptEditor* editor = window_->editor();
        editor->setFocus();
        QTest::keyClicks(editor, "a=gain(Lch,1)");
        const QString typed = editor->toPlainText();
        auto* example = find<QPushButton>("example2");
        QTest::mouseClick(example, Qt::LeftButton);
        // Ctrl+Z is pressed while the button has the focus, as it would be after a click, and it
        // must still undo the editor's text.
        example->setFocus();
        QCOMPARE(editor->toPlainText().toStdString(), std::string(exampleScript(2)));
        QTest::keyClick(example, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), typed);

        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), typed + "\t");
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
        // Asks the window which child holds its focus, which works even when the window is not the
        // active one. The text is compared as well, so that leaving does not insert another tab.
        QVERIFY(window_->focusWidget() != editor);
        QCOMPARE(editor->toPlainText(), typed + "\t");
        editor->setFocus();
        // Qt reports Shift+Tab as Key_Backtab, so the backward step has to be sent as that key,
        // with both modifiers.
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window_->focusWidget() != editor);
        QCOMPARE(editor->toPlainText(), typed + "\t");
    }

    // Clicked into the editor, Ctrl+Tab leads to the next control and
    // Ctrl+Shift+Tab, pressed there, back: what is typed then reaches the
    // editor. The control reached draws its focus, as after Tab.
    void controlTabLeadsOutOfTheEditorAndBack() {
        ScriptEditor* editor = window_->editor();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QCOMPARE(window_->focusWidget(), editor);
        auto* compile = find<QPushButton>("compileButton");
        const QImage unfocused = compile->grab().toImage();
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(window_->focusWidget(), compile);
        QVERIFY2(compile->grab().toImage() != unfocused, "the focused button looks as it did without the focus");
        QTest::keyClick(compile, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window_->focusWidget(), editor);
        QTest::keyClicks(window_->focusWidget(), "x");
        QCOMPARE(editor->toPlainText(), QString("x"));
        // Tab with Ctrl from a control in another column moves on as well.
        auto* hold = find<QPushButton>("oscilloHold");
        hold->setFocus();
        QTest::keyClick(hold, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(window_->focusWidget() != hold);
    }

    // A comma in a number field: the message line says what was read, until
    // the text holds no comma.
    void numberFieldsSayWhatACommaWasReadAs() {
        auto* start = find<QLineEdit>("startf");
        // With everything selected, the typed characters replace the old text instead of being
        // added to it.
        start->selectAll();
        QTest::keyClicks(start, "0,5");
        QCOMPARE(find<QLabel>("errtext")->text(), QString("Start Hz: 0,5 was read as 0: use a point"));
        auto* stop = find<QLineEdit>("stopf");
        stop->selectAll();
        // Text without a comma in the other field must not remove a message that belongs to the
        // start field.
        QTest::keyClicks(stop, "20000");
        QCOMPARE(find<QLabel>("errtext")->text(), QString("Start Hz: 0,5 was read as 0: use a point"));
        start->selectAll();
        QTest::keyClicks(start, "20,5");
        QCOMPARE(find<QLabel>("errtext")->text(), QString("Start Hz: 20,5 was read as 20: use a point"));
        // The kind marks the message as the number fields' own, which is what allows a later text
        // without a comma to clear it.
        QCOMPARE(window_->controls().errkind, MessageKind::kNumberField);
        start->selectAll();
        QTest::keyClicks(start, "20.5");
        QCOMPARE(find<QLabel>("errtext")->text(), QString());
        // Another message is not taken away by a field's text.
        window_->controller().showMessage(MessageKind::kFileAction, "cannot write /x.frd: Read-only file system");
        // The text becomes "20.50" and holds no comma, but the message on show is of the file kind
        // and has to stay.
        QTest::keyClicks(start, "0");
        QCOMPARE(find<QLabel>("errtext")->text(), QString("cannot write /x.frd: Read-only file system"));
    }

    void viewsPaintTracesAndTakeOneTracePerRedraw() {
        std::vector<float> l(512), r(512);
        for (int k = 0; k < 512; ++k) {
            l[static_cast<size_t>(k)] = 0.3f * std::sin(0.1f * static_cast<float>(k));
            r[static_cast<size_t>(k)] = 0.0f;
        }
        // Two blocks arrive before any redraw, so the second comes while the first trace has not
        // been drawn yet.
        for (int block = 0; block < 2; ++block) library_->lastInput->deliver(l, r);
        window_->poll();
        repaint();
        const QImage scope = window_->findChild<QWidget*>("oscilloscopeView")->grab().toImage();
        const QImage spectrum = window_->findChild<QWidget*>("spectrumView")->grab().toImage();
        auto greenPixels = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    // Adds one for each pixel whose green exceeds both red and blue by a clear
                    // margin, which leaves out grey and white parts of the view.
                    n += p.green() > p.red() + 100 && p.green() > p.blue() + 60;  // the trace colour, also blended at its edges
                }
            }
            return n;
        };
        // Lower bounds rather than exact counts, as the number of trace pixels depends on the size
        // of the view and on edge blending.
        QVERIFY(greenPixels(scope) > 500);
        QVERIFY(greenPixels(spectrum) > 200);
        // The flag must be back at 0 after the redraw, so that the next block's trace can be
        // taken.
        QCOMPARE(window_->display().ignore.load(), uint8_t{0});
    }

    // A view added by one entry of the window's list: the cycle feeds it,
    // the window's redraw paints it, and its switch in the View menu shows
    // and hides its box; the layer switch reaches its widget too.
    void aViewAddedByOneEntryIsFedRedrawnAndSwitched() {
        window_.reset();
        std::vector<WindowViewFactory> views = windowViewList();
        views.push_back(&makeWindowView<CountingWindowView>);
        auto library = std::make_unique<testing::FakeLibrary>();
        library_ = library.get();
        window_ = std::make_unique<MainWindow>(std::move(library), views);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        CountingView* counting = window_->controller().view<CountingView>();
        QVERIFY(counting);

        auto* box = find<QWidget>("countingPanel");
        QVERIFY(!box->isVisible());
        QAction* shown = find<QAction>("countingAction");
        QVERIFY(window_->menu("&View")->actions().contains(shown));
        shown->trigger();
        QVERIFY(box->isVisible());

        find<QPushButton>("startButton")->click();
        for (int b = 0; b < 22; ++b) deliver(0.25f, -0.25f);  // the divider goes round twice
        QCOMPARE(counting->counted.load(), 2);
        QVERIFY(!counting->redrawRequested());  // the window's redraw took its request
        QTRY_VERIFY(counting->drawn > 0);

        auto* widget = box->findChild<ViewWidget*>();
        find<QAction>("layerAction")->setChecked(false);
        QVERIFY(!widget->layerShown());
        shown->trigger();
        QVERIFY(!box->isVisible());
        // It stands below the views the window has.
        QLayout* column = box->parentWidget()->layout();
        QVERIFY(column->indexOf(find<QWidget>("spectrogramPanel")) < column->indexOf(box));
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
