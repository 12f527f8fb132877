#include "ui/window_settings.h"

#include <QFileInfo>

namespace scopelab {
namespace {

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

WindowSettings::WindowSettings() : store_(QSettings::IniFormat, QSettings::UserScope, "scopelab", "window") {}

QByteArray WindowSettings::geometry() const { return store_.value("window/geometry").toByteArray(); }
void WindowSettings::setGeometry(const QByteArray& geometry) { store_.setValue("window/geometry", geometry); }

bool WindowSettings::flag(const QString& key, bool fallback) const {
    const QVariant v = store_.value(key);
    return v.isValid() ? v.toBool() : fallback;
}
void WindowSettings::setFlag(const QString& key, bool on) { store_.setValue(key, on); }

QString WindowSettings::folder(const QString& dialog, const QString& fallback) const {
    const QString f = store_.value("folders/" + dialog).toString();
    return !f.isEmpty() && QFileInfo(f).isDir() ? f : fallback;
}
void WindowSettings::keepFolderOf(const QString& dialog, const QString& path) {
    if (path.isEmpty()) return;
    store_.setValue("folders/" + dialog, QFileInfo(path).absolutePath());
}

QStringList WindowSettings::recent(Recent kind) const { return store_.value(recentKey(kind)).toStringList(); }
void WindowSettings::addRecent(Recent kind, const QString& entry) {
    if (entry.isEmpty()) return;
    QStringList list = recent(kind);
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > kRecentCount) list.removeLast();
    store_.setValue(recentKey(kind), list);
}

}  // namespace scopelab
