#pragma once
// What the window keeps between runs, beyond the launch state every run
// starts from (rate, block, devices, script name and the views' controls are
// never stored): the window's geometry, the readable layer's switches, the
// cursors' -3 dB mode, the analyser's settings, its mode and the
// spectrogram's scale and showing (not its hold), the last folder of each
// file dialog, and the recent scripts, reference files and sound files. An INI file in the user's XDG
// config folder (scopelab/window.ini); the headless tool reads none of it.
//
// Thread safety: GUI thread only.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "views/live_analyser.h"

namespace scopelab {

class WindowSettings {
public:
    // The kinds of File ▸ Recent entries.
    enum class Recent { kScript, kReference, kSoundFile, kCalibration };
    static constexpr int kRecentCount = 8;

    WindowSettings();

    QByteArray geometry() const;
    void setGeometry(const QByteArray& geometry);

    bool flag(const QString& key, bool fallback) const;
    void setFlag(const QString& key, bool on);

    // The folder the dialog named `dialog` showed last, or `fallback`.
    QString folder(const QString& dialog, const QString& fallback) const;
    // Keeps the folder of `path`, a file chosen in dialog `dialog`.
    void keepFolderOf(const QString& dialog, const QString& path);

    // The analyser's settings as kept, each one missing or not taken read as
    // in `fallback`; a set the analyser would refuse (a store edited by hand)
    // reads as `fallback` whole. Its rate is the fallback's.
    LiveAnalyserSettings analyser(const LiveAnalyserSettings& fallback) const;
    void setAnalyser(const LiveAnalyserSettings& settings);
    // The spectrogram's floor, ceiling, axis and channel, read the same way.
    SpectrogramScale spectrogram(const SpectrogramScale& fallback) const;
    void setSpectrogram(const SpectrogramScale& scale);

    // Most recent first.
    QStringList recent(Recent kind) const;
    void addRecent(Recent kind, const QString& entry);

    QString fileName() const { return store_.fileName(); }

private:
    QSettings store_;
};

}  // namespace scopelab
