#pragma once
// The main window: the script editor with its buttons and message line, the
// oscilloscope and the spectrum with their panels and below them the window
// views (ui/window_view.h), the audio and equaliser panels, a menu bar and
// a status line. Every control is bound to a control model of the controller
// or of a view; a GUI timer carries out the views' redraw requests and polls
// what the audio thread writes (readouts, progress, counters).
//
// The controls sit in a scroll area: down to the smallest size the layout
// allows they all fit, and below it the window scrolls instead of drawing one
// control over another. The views take the room the window gains.
//
// Thread safety: GUI thread only. The controller's cycle runs on the audio
// library's thread and reaches the window only through the control models'
// atomics and the views' trace exchange.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "app/oscilloscope.h"
#include "app/window_controls.h"
#include "views/display.h"
#include "views/impulse_view.h"
#include "views/live_analyser.h"
#include "views/speana.h"
#include "ui/window_view.h"
#include "views/spectrogram_view.h"
#include "views/view_list.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace scopelab {

class ElidedLabel;
class ImpulseWidget;
class MessageLabel;
class OscilloscopeWidget;
class ResponseActions;
class SpectrumWidget;
class ViewWidget;
class ScriptEditor;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window with the views of windowViewList() below the oscilloscope
    // and the spectrum, or with `views` instead.
    explicit MainWindow(std::unique_ptr<AudioLibrary> library, QWidget* parent = nullptr);
    MainWindow(std::unique_ptr<AudioLibrary> library, const std::vector<WindowViewFactory>& views,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    Oscilloscope& controller() { return *controller_; }
    WindowControls& controls() { return controls_; }
    Display& display() { return display_; }
    Speana& speana() { return speana_; }
    LiveAnalyser& analyser() { return analyser_; }
    SpectrogramView& spectrogram() { return *views_.find<SpectrogramView>(); }
    ImpulseView& impulse() { return impulse_; }
    ScriptEditor* editor() { return editor_; }
    bool running() const { return running_; }

    // One round of the GUI timer: redraws, readouts, progress, status line.
    void poll();
    // The status line's text.
    QString statusText() const;
    // Keeps the status line's note of the precise detector up to date.
    void noteMeasurement(bool measuring);
    // The menu of the menu bar with this title, made when there is none.
    QMenu* menu(const QString& title);

    // What closing with unsaved edits asks; the tests answer it themselves.
    enum class UnsavedChoice { Save, Discard, Cancel };
    void setUnsavedPrompt(std::function<UnsavedChoice()> prompt) { unsavedPrompt_ = std::move(prompt); }
    // True when the script differs from what was last loaded or saved.
    bool scriptModified() const;

    // The play button's sound file chosen with a file dialog (the desktop
    // program's; tests choose their own). Its folder and the recent files
    // are kept (ui/window_settings.h).
    void useSoundFileDialog();
    // File ▸ Recent, as its menu lists it now: the recent scripts, reference
    // files and, in sound-file mode, sound files; chosen as by hand.
    QMenu* recentMenu() const { return recent_; }
    void fillRecentMenu();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildScriptPanel();
    QWidget* buildViewsColumn();
    // The analyser's parts (ui/analyser_panel.cpp).
    void buildAnalyserSettings();
    // The View menu's switches of the window views that have one.
    void buildViewSwitches();
    void analyserChanged(WindowView::AnalyserChange change);
    void pollAnalyser();
    // The sweep measurement's parts (ui/sweep_panel.cpp): the impulse
    // response's box, its switch in the View menu, and the poll that takes
    // the sweep's passes off the audio thread and shows each measurement.
    QWidget* buildImpulseBox();
    void buildSweepMenu();
    void pollSweep();
    QWidget* buildAudioPanel();
    QWidget* buildEqualiserPanel();
    void buildMenus();
    void bindEditor();
    void start();
    void stop();
    void showError(const QString& text);
    // A number field's text with a comma: the message line says what was read
    // (of the first such field), until no field holds one.
    void noteCommas();
    std::string commaNoteShown_;
    void loadScript();
    bool saveScript();
    void saveScriptAs();
    void showDocument(const QString& fileName, const QString& title);
    void requestExport(bool response);
    void pollFeedback();
    void showSaved(const QString& what);
    // The kept settings taken over at launch; the geometry kept at closing.
    void restoreSettings();
    // The analyser's and the spectrogram's kept settings, taken over before
    // their widgets are built; kept again whenever one of them changes.
    void restoreAnalyserSettings();
    void keepAnalyserSettings();
    void keepGeometry();

    std::unique_ptr<AudioLibrary> library_;
    WindowControls controls_;
    Display display_;
    Speana speana_;
    LiveAnalyser analyser_;
    // The impulse response's view: the sweep's poll drives it, as the
    // window drives the two views above.
    ImpulseView impulse_;
    // The window's views, top to bottom: the controller feeds them. The
    // window views (windowViewList()) add theirs after these.
    ViewList views_{display_, speana_, analyser_, impulse_};
    WindowViewContext viewContext_{views_, analyser_, [this] { keepAnalyserSettings(); }};
    // The window views and their boxes, top to bottom below the spectrum.
    struct AddedView {
        std::unique_ptr<WindowView> view;
        QWidget* box = nullptr;
    };
    std::vector<AddedView> addedViews_;
    std::unique_ptr<Oscilloscope> controller_;

    ScriptEditor* editor_ = nullptr;
    OscilloscopeWidget* scopeWidget_ = nullptr;
    SpectrumWidget* spectrumWidget_ = nullptr;
    ImpulseWidget* impulseWidget_ = nullptr;
    QGroupBox* impulseBox_ = nullptr;
    // The sweep measurements the impulse view shows (measured() then, and
    // the newest one's last pass).
    uint64_t shownSweeps_ = 0, shownPass_ = 0;
    std::string shownCalibration_;  // the sweep's calibration line the view shows
    QWidget* analyserDialog_ = nullptr;
    QLabel* analyserFill_ = nullptr;
    // The view widgets where each is treated alike (redraws, the View menu),
    // one for each of `views_`, added as the views column makes them.
    std::vector<ViewWidget*> viewWidgets_;
    const std::vector<ViewWidget*>& viewWidgets() const { return viewWidgets_; }
    QGroupBox* spectrumBox_ = nullptr;
    QWidget* spectrumControls_[5] = {};
    QPushButton* saveResponse_ = nullptr;
    QPushButton* halfPower_ = nullptr;
    QLineEdit* values_[3] = {};
    QLineEdit* dialReadouts_[3] = {};
    float shownTriggerDial_ = -1;  // the trigger dial the scope's layer last showed
    MessageLabel* errtext_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* calButton_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QElapsedTimer statusShown_;  // since the status line's text last changed
    QAction* layerAction_ = nullptr;
    QAction* oneColourAction_ = nullptr;
    QMenu* recent_ = nullptr;
    ResponseActions* responseActions_ = nullptr;
    std::optional<std::string> chosenSoundFile_;  // a recent sound file for the next play
    QTimer timer_;
    uint64_t shownValues_[3] = {~0ull, ~0ull, ~0ull};
    int slowTicks_ = 0;
    bool running_ = false;
    bool terminated_ = false;
    std::function<UnsavedChoice()> unsavedPrompt_;

    // Feedback: exports waiting for the cycle, where the messages came from,
    // whether blocks are arriving.
    enum class Pending { None, Waveform, Response };
    Pending pendingExport_ = Pending::None;
    // What the status line says of the precise detector while a measurement
    // runs: its loop delay, and a calibration that is on but not applied.
    QString measurementNote_;
    // The kind of the posted message on the message line (kNone once it was
    // replaced or cleared).
    MessageKind shownMessage_ = MessageKind::kNone;
    std::string shownMessageText_;
    uint64_t exportFailures_ = 0, exportFailuresAtRequest_ = 0;
    MessageKind takePostedMessages();
    bool deviceStalledSinceMessage_ = false;
    uint64_t lastCycles_ = 0;
    QElapsedTimer sinceLastCycle_;
    bool blocksArriving_ = false;
};

}  // namespace scopelab
