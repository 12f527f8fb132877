// scopelab: the desktop window over the built-in loopback device.

#include <QApplication>

#include "audio/loopback_library.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("scopelab");
    scopelab::MainWindow window(std::make_unique<scopelab::LoopbackLibrary>());
    window.show();
    const int status = QApplication::exec();
    return status;
}
