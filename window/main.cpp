// brumet-window: the Brumet window, in a process of its own so that the
// tray program never loads the web engine. The tray program starts it when
// a page is to be shown and ends it when the window closes.
#include "window/WindowBridge.h"

#include <QApplication>
#include <QIcon>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <csignal>

namespace {

// The exit code that tells the tray program the window could not be made.
constexpr int kWindowFailed = 3;

} // namespace

int main(int argc, char** argv) {
    // Writing to a tray program that has gone must not end this process
    // before it cleans up.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QtWebEngineQuick::initialize();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/gui/images/UpperLeftCorner.png"));
    tesra::WindowBridge bridge;
    if (!bridge.Start()) return kWindowFailed;
    return application.exec();
}
