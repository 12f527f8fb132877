// The window's frame: the three columns in a scroll area, the status line,
// the menus, the timer, start and stop. The panels are built in
// script_panel.cpp, views_column.cpp and audio_panel.cpp.

#include "ui/main_window.h"

#include <QGuiApplication>
#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/elided_label.h"
#include "ui/menus.h"
#include "ui/response_actions.h"
#include "ui/view_widgets.h"

namespace scopelab {

MainWindow::MainWindow(std::unique_ptr<AudioLibrary> library, QWidget* parent)
    : MainWindow(std::move(library), windowViewList(), parent) {}

MainWindow::MainWindow(std::unique_ptr<AudioLibrary> library, const std::vector<WindowViewFactory>& views,
                       QWidget* parent)
    : QMainWindow(parent), library_(std::move(library)) {
    // Each window view makes its view into `views_` before the controller takes the list.
    for (WindowViewFactory make : views) addedViews_.push_back({make(viewContext_)});
    controller_ = std::make_unique<Oscilloscope>(*library_, controls_, views_.sinks());
    // The sound file the play button opens is an input the waveform export
    // must not write over.
    library_->setFileChooser([this, choose = library_->fileChooser()]() -> std::optional<std::string> {
        std::optional<std::string> path = choose ? choose() : std::nullopt;
        if (path) controller_->protectInputFromExports("sound file", *path);
        return path;
    });
    setWindowTitle("scopelab");
    setObjectName("mainWindow");
    setStyleSheet("QGroupBox { font-weight: bold; } QGroupBox * { font-weight: normal; }");
    restoreAnalyserSettings();

    auto* central = new QWidget;
    central->setObjectName("windowContents");
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(6, 6, 6, 6);
    columns->setSpacing(8);
    columns->addWidget(buildScriptPanel(), 0);
    columns->addWidget(buildViewsColumn(), 1);
    auto* right = new QVBoxLayout;
    right->addWidget(buildAudioPanel());
    right->addWidget(buildEqualiserPanel());
    right->addStretch(1);
    columns->addLayout(right, 0);
    // The views take most of the room the window gains.
    columns->setStretch(0, 1);
    columns->setStretch(1, 3);
    // Below the layout's smallest size the window scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("windowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(central);
    setCentralWidget(scroll);

    status_ = new ElidedLabel(this);
    status_->setObjectName("statusLine");
    // A save's message stands in for the status line for a few seconds.
    statusBar()->addWidget(status_, 1);
    buildMenus();
    buildAnalyserSettings();
    buildViewSwitches();
    buildSweepMenu();
    spectrumWidget_->setAnalyser(&analyser_);

    controller_->applicationDidFinishLaunching();
    bindEditor();
    scopeWidget_->setContext([this] {
        return overlay::ScopeContext{controller_->sampleRate(), controller_->xyMode()};
    });
    // The precise detector's response, read by the response's layer and cursors while measuring.
    spectrumWidget_->setPreciseSource([this] {
        return controller_->network().spesw() == 1 ? controller_->preciseResponse() : PreciseResponse{};
    });

    // The response outputs and the reference, in the File menu.
    auto* response = new ResponseActions(*this, *controller_, *spectrumWidget_);
    responseActions_ = response;
    response->setDeviceMenus(&controls_.popup, &controls_.deviceMenu);
    connect(response, &ResponseActions::failed, this, [this](const QString& text) {
        controller_->showMessage(MessageKind::kFileAction, text.toStdString());
    });
    // A file action that succeeds takes away the message of one that failed
    // before it (and leaves any other kind of message alone).
    // Quit stays last in the File menu, below the response actions.
    if (QAction* quit = findChild<QAction*>("quitAction")) {
        QMenu* file = menu(tr("&File"));
        file->removeAction(quit);
        file->addSeparator();
        file->addAction(quit);
    }
    connect(response, &ResponseActions::done, this, [this](const QString& text) {
        if (controls_.errkind == MessageKind::kFileAction) controller_->showMessage(MessageKind::kNone, "");
        statusBar()->showMessage(text, 6000);
    });

    // A size that fits the screen the window opens on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableSize();
        resize(std::max(480, std::min(1440, room.width() - 16)), std::max(320, std::min(940, room.height() - 40)));
    }
    restoreSettings();
    sinceLastCycle_.start();
    timer_.setInterval(32);
    connect(&timer_, &QTimer::timeout, this, &MainWindow::poll);
    timer_.start();
    poll();
}

MainWindow::~MainWindow() {
    timer_.stop();
    if (!terminated_) controller_->applicationShouldTerminate();
    // The widgets refer to the control models: they go first.
    delete takeCentralWidget();
}

QMenu* MainWindow::menu(const QString& title) { return menuTitled(menuBar(), title); }

void MainWindow::buildViewSwitches() {
    for (const AddedView& added : addedViews_) {
        const ViewSwitch s = added.view->viewSwitch();
        if (s.text.isEmpty()) continue;
        QAction* shown = menu(tr("&View"))->addAction(s.text);
        shown->setObjectName(s.objectName);
        shown->setCheckable(true);
        added.box->setVisible(false);  // until the View menu shows it
        connect(shown, &QAction::toggled, added.box, &QWidget::setVisible);
    }
}

void MainWindow::analyserChanged(WindowView::AnalyserChange change) {
    for (const AddedView& added : addedViews_) added.view->analyserChanged(change);
}

void MainWindow::start() {
    controller_->start();
    running_ = true;
    sinceLastCycle_.restart();
}

void MainWindow::stop() {
    controller_->stop();
    running_ = false;
}
}  // namespace scopelab
