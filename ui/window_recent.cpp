// What the window keeps between runs (ui/window_settings.h): taken over at
// launch after the launch state is set up, kept as it changes, and File ▸
// Recent.

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

#include <utility>
#include <vector>

#include "ui/main_window.h"
#include "ui/response_actions.h"
#include "ui/view_widgets.h"
#include "ui/window_settings.h"

namespace scopelab {

// Brings back the window's kept state at launch, writes later changes to the store as they happen,
// and offers recently used files again. Everything goes through short-lived WindowSettings
// objects. The actions, the views and the half-power button must exist before the state is
// restored, and the analyser's settings are taken over before its mode is switched on. A recent
// sound file takes the same way as one picked by hand: the menu entry leaves its path in
// chosenSoundFile_ and clicks the play button, and the chooser installed in the library returns
// that path instead of opening a dialog.
void MainWindow::restoreSettings() {
    WindowSettings settings;
    const QByteArray geometry = settings.geometry();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    // The flags are set before the saving connections below are made, so that restoring does not
    // write back what was just read. On a first launch the layer is shown and one colour is off.
    layerAction_->setChecked(settings.flag("layer/shown", true));
    oneColourAction_->setChecked(settings.flag("layer/oneColour", false));
    spectrumWidget_->setHalfPowerShown(settings.flag("cursors/halfPower", false));
    // The button copies the view's state rather than the stored flag, so the two agree whatever
    // the view made of it.
    halfPower_->setChecked(spectrumWidget_->halfPowerShown());
    // Kept as they change.
    connect(layerAction_, &QAction::toggled, this, [](bool on) { WindowSettings().setFlag("layer/shown", on); });
    connect(oneColourAction_, &QAction::toggled, this, [](bool on) { WindowSettings().setFlag("layer/oneColour", on); });
    // View and button save under the same key. As a change on one side reaches the other, the same
    // value may be written twice.
    connect(spectrumWidget_, &SpectrumWidget::halfPowerToggled, this,
            [](bool on) { WindowSettings().setFlag("cursors/halfPower", on); });
    connect(halfPower_, &QPushButton::toggled, this, [](bool on) { WindowSettings().setFlag("cursors/halfPower", on); });
    // The analyser's mode and the window views' showing, the analyser's
    // settings taken over before (restoreAnalyserSettings).
    std::vector<std::pair<QString, QString>> switches{{"analyserAction", "analyser/on"}};
    for (const AddedView& added : addedViews_) {
        const ViewSwitch s = added.view->viewSwitch();
        // A view without a switch text or without a settings key has nothing to restore here.
        if (!s.text.isEmpty() && !s.settingsKey.isEmpty()) switches.emplace_back(s.objectName, s.settingsKey);
    }
    for (const auto& [name, flag] : switches) {
        QAction* action = findChild<QAction*>(name);
        if (!action) continue;
        // A C++17 lambda cannot capture a structured binding, so the key goes into a plain
        // variable first. It is captured by value because the list ends with this function.
        const QString key = flag;
        action->setChecked(settings.flag(key, false));
        connect(action, &QAction::toggled, this, [key](bool on) { WindowSettings().setFlag(key, on); });
    }
}

void MainWindow::restoreAnalyserSettings() {
    WindowSettings settings;
    (void)analyser_.setSettings(settings.analyser(analyser_.settings()));  // checked as it is read
    // As with the settings above, the current scale is handed in as the fallback, so a missing or
    // refused entry leaves the analyser as it is.
    analyser_.setSpectrogramScale(settings.spectrogram(analyser_.spectrogramScale()));
}

void MainWindow::keepAnalyserSettings() {
    WindowSettings settings;
    settings.setAnalyser(analyser_.settings());
    settings.setSpectrogram(analyser_.spectrogramScale());
}

void MainWindow::keepGeometry() { WindowSettings().setGeometry(saveGeometry()); }

void MainWindow::fillRecentMenu() {
    // Clearing also deletes the actions the menu owns, together with their connections, so filling
    // it again does not pile up entries.
    recent_->clear();
    WindowSettings settings;
    for (const QString& name : settings.recent(WindowSettings::Recent::kScript)) {
        QAction* a = recent_->addAction(tr("Script %1").arg(name), this, [this, name] {
            // The name goes through the file field, just where loadScript() finds one that was
            // typed in.
            controls_.file.setStringValue(name.toStdString());
            loadScript();
        });
        // The bare name is kept as data, since the visible text has a translated word in front of
        // it.
        a->setData(name);
    }
    const QStringList references = settings.recent(WindowSettings::Recent::kReference);
    // Separators come only with a group that has entries, so the menu is still empty at the end
    // exactly when nothing was found.
    if (!references.isEmpty()) recent_->addSeparator();
    for (const QString& path : references) {
        QAction* a = recent_->addAction(tr("Reference %1").arg(path), this,
                                        [this, path] { responseActions_->loadReference(path); });
        a->setData(path);
    }
    const QStringList calibrations = settings.recent(WindowSettings::Recent::kCalibration);
    if (!calibrations.isEmpty()) recent_->addSeparator();
    for (const QString& path : calibrations) {
        QAction* a = recent_->addAction(tr("Calibration file %1").arg(path), this,
                                        [this, path] { responseActions_->loadCalibration(path); });
        a->setData(path);
    }
    // Sound files are the play button's choice, offered in sound-file mode only.
    if (controller_->soundFileMode()) {
        const QStringList sounds = settings.recent(WindowSettings::Recent::kSoundFile);
        if (!sounds.isEmpty()) recent_->addSeparator();
        for (const QString& path : sounds) {
            QAction* a = recent_->addAction(tr("Sound file %1").arg(path), this, [this, path] {
                auto* play = findChild<QPushButton*>("playButton");
                // The button is a toggle, so a click while a file plays would only stop it. That
                // click comes before the path is set; the second one starts the new file. The
                // chooser has to run within that second click, because the path is dropped right
                // after it, and the next ordinary press opens the dialog again.
                if (play->isChecked()) play->click();  // stops the file playing
                chosenSoundFile_ = path.toStdString();
                play->click();
                chosenSoundFile_.reset();
            });
            a->setData(path);
        }
    }
    if (recent_->isEmpty()) recent_->addAction(tr("(none)"))->setEnabled(false);
}

void MainWindow::useSoundFileDialog() {
    library_->setFileChooser([this]() -> std::optional<std::string> {
        WindowSettings settings;
        QString path;
        if (chosenSoundFile_) {
            path = QString::fromStdString(*chosenSoundFile_);
        } else {
            path = QFileDialog::getOpenFileName(
                this, tr("Play a sound file"),
                settings.folder("soundFile", QStandardPaths::writableLocation(QStandardPaths::MusicLocation)),
                tr("Sound files (*.wav *.aif *.aiff *.flac *.ogg *.mp3 *.caf);;All files (*)"));
        }
        // A cancelled dialog gives an empty path: neither the folder nor the recent list changes.
        if (path.isEmpty()) return std::nullopt;
        settings.keepFolderOf("soundFile", path);
        settings.addRecent(WindowSettings::Recent::kSoundFile, path);
        // An input the waveform export must not write over.
        controller_->protectInputFromExports("sound file", path.toStdString());
        return path.toStdString();
    });
}

}  // namespace scopelab
