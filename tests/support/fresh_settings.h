#pragma once
// The window keeps its settings in the user's config folder: every window a
// test makes after useFreshSettings() reads and writes an empty folder of its
// own instead, removed with the test program.

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace scopelab::testing {

inline QString useFreshSettings() {
    static std::unique_ptr<QTemporaryDir> folder;
    folder = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path());
    return folder->path();
}

}  // namespace scopelab::testing
