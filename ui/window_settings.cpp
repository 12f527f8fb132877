/*
 * Keeps the window's state in an INI file through QSettings: geometry, flags, dialog folders,
 * analyser and spectrogram settings, and the recent lists. The two groups of settings are read in
 * the same way: start from the caller's fallback, replace each field whose stored text can be
 * parsed, then check the result as a whole and return the fallback if it fails. The setters write
 * the keys and words that these readers expect, so a key or word has to be changed on both sides.
 */
#include "ui/window_settings.h"

#include <QFileInfo>

#include <cmath>
#include <string>

namespace scopelab {
namespace {

// The stored text of `key` read through `parse` into `value`, which stays
// as it was where the key is missing or the text is not taken.
template <class T, class Parse>
void readInto(const QSettings& store, const char* key, T& value, Parse parse) {
    const QVariant v = store.value(key);
    if (!v.isValid()) return;
    // Parsing goes into a copy, so a parser that writes something and then refuses the text cannot
    // leave the caller's value half changed.
    T read = value;
    if (parse(v.toString().toStdString(), read)) value = read;
}

// The whole text has to be an int: "4096" is taken, while "4096.5", an empty text or a number too
// large for int is refused and leaves the value alone.
bool wholeNumber(const std::string& text, int& value) {
    bool ok = false;
    const int v = QString::fromStdString(text).toInt(&ok);
    if (ok) value = v;
    return ok;
}

bool finiteNumber(const std::string& text, double& value) {
    bool ok = false;
    const double v = QString::fromStdString(text).toDouble(&ok);
    if (ok && std::isfinite(v)) value = v;
    return ok && std::isfinite(v);
}

// These are the two words a stored bool turns into as text. Others, such as "1", are refused,
// although flag() would read that as on.
bool trueOrFalse(const std::string& text, bool& value) {
    if (text != "true" && text != "false") return false;
    value = text == "true";
    return true;
}

QString recentKey(WindowSettings::Recent kind) {
    switch (kind) {
        case WindowSettings::Recent::kScript: return QStringLiteral("recent/scripts");
        case WindowSettings::Recent::kReference: return QStringLiteral("recent/references");
        case WindowSettings::Recent::kSoundFile: return QStringLiteral("recent/soundFiles");
        case WindowSettings::Recent::kCalibration: return QStringLiteral("recent/calibrationFiles");
    }
    return {};
}

}  // namespace

// Callers make a new object for each use. QSettings objects on the same file share their data
// within the process, so a value set through one is seen by the next at once.
WindowSettings::WindowSettings() : store_(QSettings::IniFormat, QSettings::UserScope, "scopelab", "window") {}

QByteArray WindowSettings::geometry() const { return store_.value("window/geometry").toByteArray(); }
void WindowSettings::setGeometry(const QByteArray& geometry) { store_.setValue("window/geometry", geometry); }

bool WindowSettings::flag(const QString& key, bool fallback) const {
    const QVariant v = store_.value(key);
    // Asking for validity tells a missing key, which gives the fallback, from a stored false.
    return v.isValid() ? v.toBool() : fallback;
}
void WindowSettings::setFlag(const QString& key, bool on) { store_.setValue(key, on); }

QString WindowSettings::folder(const QString& dialog, const QString& fallback) const {
    const QString f = store_.value("folders/" + dialog).toString();
    // A folder that has been deleted or unmounted since it was kept gives way to the fallback.
    return !f.isEmpty() && QFileInfo(f).isDir() ? f : fallback;
}
void WindowSettings::keepFolderOf(const QString& dialog, const QString& path) {
    if (path.isEmpty()) return;
    // Keeps the directory without the file name: "/music/take.wav" is stored as "/music".
    store_.setValue("folders/" + dialog, QFileInfo(path).absolutePath());
}

LiveAnalyserSettings WindowSettings::analyser(const LiveAnalyserSettings& fallback) const {
    LiveAnalyserSettings s = fallback;
    readInto(store_, "analyser/fft", s.analysis.fftLength, wholeNumber);
    readInto(store_, "analyser/window", s.analysis.window,
             [](const std::string& t, AnalysisWindow& w) { return windowFromWord(t, w); });
    readInto(store_, "analyser/overlap", s.analysis.overlapPercent, wholeNumber);
    readInto(store_, "analyser/average", s.analysis.averaging,
             [](const std::string& t, Averaging& a) { return averagingFromWord(t, a); });
    readInto(store_, "analyser/frames", s.analysis.frames, wholeNumber);
    readInto(store_, "analyser/smoothing", s.levels.smoothing, wholeNumber);
    readInto(store_, "analyser/weighting", s.levels.weighting,
             [](const std::string& t, Weighting& w) { return weightingFromWord(t, w); });
    // The unit is stored as a yes or no. The variable starts from the fallback's unit, so a
    // missing or unreadable entry turns back into that same unit below.
    bool density = s.levels.unit == LevelUnit::PerHertz;
    readInto(store_, "analyser/density", density, trueOrFalse);
    s.levels.unit = density ? LevelUnit::PerHertz : LevelUnit::Dbfs;
    readInto(store_, "analyser/top", s.topDb, finiteNumber);
    readInto(store_, "analyser/range", s.rangeDb, finiteNumber);
    // Fields that can be read one by one may still not be allowed together or be out of range. One
    // such field drops the whole stored set, so the caller never gets a mixture that fails the
    // check.
    return checkLiveSettings(s).ok() ? s : fallback;
}

void WindowSettings::setAnalyser(const LiveAnalyserSettings& s) {
    store_.setValue("analyser/fft", s.analysis.fftLength);
    // Choices are written as words, not as enum numbers, so reordering an enum does not change the
    // meaning of files already on disk.
    store_.setValue("analyser/window", QString::fromUtf8(windowWord(s.analysis.window)));
    store_.setValue("analyser/overlap", s.analysis.overlapPercent);
    store_.setValue("analyser/average", QString::fromUtf8(averagingWord(s.analysis.averaging)));
    store_.setValue("analyser/frames", s.analysis.frames);
    store_.setValue("analyser/smoothing", s.levels.smoothing);
    store_.setValue("analyser/weighting", QString::fromUtf8(weightingWord(s.levels.weighting)));
    store_.setValue("analyser/density", s.levels.unit == LevelUnit::PerHertz);
    store_.setValue("analyser/top", s.topDb);
    store_.setValue("analyser/range", s.rangeDb);
}

SpectrogramScale WindowSettings::spectrogram(const SpectrogramScale& fallback) const {
    SpectrogramScale s = fallback;
    readInto(store_, "spectrogram/floor", s.floorDb, finiteNumber);
    readInto(store_, "spectrogram/ceiling", s.ceilingDb, finiteNumber);
    // A word other than these two leaves the fallback's axis in place.
    readInto(store_, "spectrogram/axis", s.logAxis, [](const std::string& t, bool& log) {
        if (t != "log" && t != "linear") return false;
        log = t == "log";
        return true;
    });
    // 1 left, 2 right, as the tool's spectrogram.channel.
    readInto(store_, "spectrogram/channel", s.channel, [](const std::string& t, int& c) {
        // The stored number counts from 1 and the channel in memory from 0: "2" is read as 1, and
        // setSpectrogram() adds the one again when writing.
        if (t != "1" && t != "2") return false;
        c = t == "1" ? 0 : 1;
        return true;
    });
    // All or nothing, as for the analyser: for instance, a floor and ceiling that do not pass the
    // check also discard the stored axis and channel.
    return checkSpectrogramScale(s).ok() ? s : fallback;
}

void WindowSettings::setSpectrogram(const SpectrogramScale& s) {
    store_.setValue("spectrogram/floor", s.floorDb);
    store_.setValue("spectrogram/ceiling", s.ceilingDb);
    store_.setValue("spectrogram/axis", s.logAxis ? "log" : "linear");
    store_.setValue("spectrogram/channel", s.channel + 1);
}

// A kind that has never been stored gives an empty list.
QStringList WindowSettings::recent(Recent kind) const { return store_.value(recentKey(kind)).toStringList(); }
void WindowSettings::addRecent(Recent kind, const QString& entry) {
    if (entry.isEmpty()) return;
    QStringList list = recent(kind);
    // Removing the entry first moves a repeated one to the front instead of listing it twice:
    // adding B to A, B, C gives B, A, C. The newest stays in front, so trimming from the end drops
    // the entry unused for longest.
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > kRecentCount) list.removeLast();
    store_.setValue(recentKey(kind), list);
}

}  // namespace scopelab
