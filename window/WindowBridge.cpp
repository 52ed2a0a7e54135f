/*
 * Turns commands read from standard input into changes to a QML scene holding a web view, and
 * turns calls made on this object into event lines on standard output. Start builds the scene and
 * only then listens for input; OnInput cuts the bytes into lines, parses them and hands each valid
 * command to Show. Visibility travels through the shared context property myVisibility, which Show
 * sets and Hide clears. End of input hides the window and quits the event loop.
 */
#include "window/WindowBridge.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScreen>
#include <QStyleHints>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <unistd.h>

namespace tesra {

namespace {

constexpr int kWindowWidth = 550;
constexpr int kWindowHeight = 498;

// Half the difference, rounded to the nearest integer with halves up.
int CentredOffset(int available, int size) {
    // With 815 to spare the offset is 408 (407.5 goes up); with -5, when the window is larger than
    // the area, it is -2, since -2.5 also goes up.
    const int difference = available - size;
    return difference >= 0 ? (difference + 1) / 2 : -((-difference) / 2);
}

// Null when no root object loaded or nothing under the first one has that name, so callers test
// the result.
QObject* Child(QQmlApplicationEngine& engine, const char* name) {
    if (engine.rootObjects().isEmpty()) return nullptr;
    return engine.rootObjects().first()->findChild<QObject*>(name);
}

const char* PageUrl(WindowPage page) {
    switch (page) {
    case WindowPage::ChangeFolder: return "qrc:/gui/ChangeDirectory.html";
    case WindowPage::ThatsAll: return "qrc:/gui/ThatsAll.html";
    case WindowPage::SignIn: break;
    }
    return "qrc:/gui/SignIn.html";
}

} // namespace

WindowBridge::WindowBridge() = default;
WindowBridge::~WindowBridge() = default;

bool WindowBridge::Start() {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // Context properties are set before load so that the QML finds them when its bindings are
    // first evaluated.
    engine_->rootContext()->setContextProperty("mainController", this);
    engine_->rootContext()->setContextProperty("myVisibility", QVariant());
    SetGeometry();
    engine_->load(QUrl("qrc:/gui/HtmlViewContainer.qml"));
    if (engine_->rootObjects().isEmpty()) return false;
    // Made only after a successful load, so OnInput never runs without a scene to act on.
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, &WindowBridge::OnInput);
    return true;
}

// The tray program closing its end is the end of the window.
void WindowBridge::OnInput() {
    char buffer[4096];
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // Zero is end of input, and a read error is treated the same way. The notifier goes off first
    // because a descriptor at its end stays readable and would keep firing.
    if (got <= 0) {
        input_->setEnabled(false);
        Hide();
        QCoreApplication::quit();
        return;
    }
    // One read may hold several lines or part of one; lines_ keeps the unfinished tail for the
    // next call. A line that fails to parse is skipped.
    for (const QByteArray& line : lines_.Add(QByteArray(buffer, static_cast<int>(got)))) {
        WindowCommand command;
        if (ParseCommand(line, command)) Show(command);
    }
}

void WindowBridge::Show(const WindowCommand& command) {
    engine_->rootContext()->setContextProperty("myVisibility", true);
    // Loading the page again would lose what the user typed in it.
    QObject* view = Child(*engine_, "webView");
    const QUrl page(QString(PageUrl(command.page)));
    if (view && view->property("url").toUrl() != page) view->setProperty("url", page);
    QObject* bridge = Child(*engine_, "brumetQmlController");
    if (bridge == nullptr) return;
    bridge->setProperty("working", command.working);
    // Other pages leave the last folder in place, while working is updated by every command.
    if (command.page == WindowPage::ChangeFolder) bridge->setProperty("folder", command.folder);
}

void WindowBridge::Hide() {
    engine_->rootContext()->setContextProperty("myVisibility", QVariant());
}

void WindowBridge::SetGeometry() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect window(area.x() + CentredOffset(area.width(), kWindowWidth),
                 area.y() + CentredOffset(area.height(), kWindowHeight), kWindowWidth,
                 kWindowHeight);
    if (QGuiApplication::styleHints()->showIsFullScreen()) {
        window = area;
    }
    QQmlContext* context = engine_->rootContext();
    context->setContextProperty("initialX", window.x());
    context->setContextProperty("initialY", window.y());
    context->setContextProperty("initialWidth", window.width());
    context->setContextProperty("initialHeight", window.height());
}

void WindowBridge::Send(const WindowEvent& event) {
    const QByteArray line = EventLine(event);
    const char* data = line.constData();
    size_t left = static_cast<size_t>(line.size());
    // A write may take only part of the line: if 60 of 100 bytes go out, the next round sends the
    // remaining 40.
    while (left > 0) {
        const ssize_t wrote = ::write(STDOUT_FILENO, data, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return; // the tray program is gone
        data += wrote;
        left -= static_cast<size_t>(wrote);
    }
}

// Closing and minimising both hide the window; the tray program then ends
// this process, which frees the web engine's memory and processes.
void WindowBridge::CloseWindow() {
    Hide();
    Send({WindowEvent::Kind::Closed, {}, {}, {}});
}

void WindowBridge::MinimizeWindow() { CloseWindow(); }

void WindowBridge::PassFolderToCpp(QString folder) {
    Send({WindowEvent::Kind::Folder, {}, {}, folder});
}

void WindowBridge::PassCredentials(QString email, QString password) {
    Send({WindowEvent::Kind::Credentials, email, password, {}});
}

} // namespace tesra
