#pragma once
// The main window: the script editor with its buttons and message line, the
// two views with their panels, the audio and equaliser panels, and a status
// line. Every control is bound to a control model of the controller or of a
// view; a GUI timer carries out the views' redraw requests and polls what the
// audio thread writes (readouts, progress, counters).
//
// Thread safety: GUI thread only. The controller's cycle runs on the audio
// library's thread and reaches the window only through the control models'
// atomics and the views' trace exchange.

#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "app/audio_library.h"
#include "app/oscilloscope.h"
#include "app/window_controls.h"
#include "views/display.h"
#include "views/speana.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace scopelab {

class OscilloscopeWidget;
class SpectrumWidget;
class ScriptEditor;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::unique_ptr<AudioLibrary> library, QWidget* parent = nullptr);
    ~MainWindow() override;

    Oscilloscope& controller() { return *controller_; }
    WindowControls& controls() { return controls_; }
    Display& display() { return display_; }
    Speana& speana() { return speana_; }
    ScriptEditor* editor() { return editor_; }
    bool running() const { return running_; }

    // One round of the GUI timer: redraws, readouts, progress, status line.
    void poll();
    // The status line's text.
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildScriptPanel();
    QWidget* buildViewsColumn();
    QWidget* buildAudioPanel();
    QWidget* buildEqualiserPanel();
    void bindEditor();
    void start();
    void stop();
    void showError(const QString& text);

    std::unique_ptr<AudioLibrary> library_;
    WindowControls controls_;
    Display display_;
    Speana speana_;
    std::unique_ptr<Oscilloscope> controller_;

    ScriptEditor* editor_ = nullptr;
    OscilloscopeWidget* scopeWidget_ = nullptr;
    SpectrumWidget* spectrumWidget_ = nullptr;
    QLineEdit* values_[3] = {};
    QLineEdit* dialReadouts_[3] = {};
    QLabel* errtext_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* calButton_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer timer_;
    uint64_t shownValues_[3] = {~0ull, ~0ull, ~0ull};
    int slowTicks_ = 0;
    bool running_ = false;
    bool terminated_ = false;
};

}  // namespace scopelab
