// scopelab: the desktop window over the host's sound cards (PortAudio), with
// the built-in loopback device in every device menu.

#include <QApplication>

#include "audio/portaudio_library.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("scopelab");
    auto library = std::make_unique<scopelab::PortAudioLibrary>();
    scopelab::MainWindow window(std::move(library));
    // The play button's sound file, chosen by the user.
    window.useSoundFileDialog();
    window.show();
    return QApplication::exec();
}
