#pragma once

#include "window/WindowMessages.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

class QQmlApplicationEngine;

namespace tesra {

// The window process's side: the frameless window showing one of three
// pages (sign in, choose the folder, done) in a web view, the object the
// pages' scripts call, and the lines to and from the tray program.
class WindowBridge : public QObject {
    Q_OBJECT
public:
    WindowBridge();
    ~WindowBridge() override;

    // Starts reading the tray program's commands. False when the window
    // cannot be made.
    bool Start();

    Q_INVOKABLE void CloseWindow();
    Q_INVOKABLE void MinimizeWindow();
    Q_INVOKABLE void PassFolderToCpp(QString folder);
    Q_INVOKABLE void PassCredentials(QString email, QString password);

private:
    void OnInput();
    void Show(const WindowCommand& command);
    void Hide();
    void SetGeometry();
    static void Send(const WindowEvent& event);

    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<QSocketNotifier> input_;
    LineReader lines_;
};

} // namespace tesra
