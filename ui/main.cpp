// scopelab: the desktop window over the host's sound cards (PortAudio), with
// the built-in loopback device in every device menu.

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

#include "audio/portaudio_library.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("scopelab");
    auto library = std::make_unique<scopelab::PortAudioLibrary>();
    // The play button's sound file, chosen by the user.
    library->setFileChooser([]() -> std::optional<std::string> {
        const QString path = QFileDialog::getOpenFileName(
            nullptr, QObject::tr("Play a sound file"), QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
            QObject::tr("Sound files (*.wav *.aif *.aiff *.flac *.ogg *.mp3 *.caf);;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    });
    scopelab::MainWindow window(std::move(library));
    window.show();
    return QApplication::exec();
}
