#pragma once

#include "window/WindowMessages.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QProcess;

namespace tesra {

// The program's one window: a small frameless window showing one of three
// pages (sign in, choose the folder, done). It runs in a window process of
// its own, started when a page is first shown and ended when the window
// closes, so that the tray program never loads the web engine.
class ViewContainer : public QObject {
    Q_OBJECT
public:
    ViewContainer();
    ~ViewContainer() override;

    // The tray program draws its menu and dialogs without OpenGL: the
    // graphics driver it would load for them (tens of megabytes with a
    // software renderer) is left to the window process. Before the
    // application object is made; a choice already in the environment is
    // kept.
    static void KeepTrayOffGraphicsDriver();

    void SetCredentialsCallback(std::function<void()> callback);
    // Called with the folder the folder page passed; the configuration is
    // left to the callback, which stores the folder only once accepted.
    void SetFolderCallback(std::function<void(const std::string&)> callback);
    // Ends the window process and waits briefly for it; before the
    // application object goes.
    void ReleaseWindow();

    void ShowSignIn();
    // The sign-in page tells that the sign-in is under way, or no longer.
    void ShowSigningIn(bool working);
    void ShowChangeDirectory();
    void ShowThatsAll();
    void HideWindow();

private:
    void Show(const WindowCommand& command);
    bool StartWindow();
    void OnWindowOutput();
    void OnEvent(const WindowEvent& event);
    void OnWindowFinished(QProcess* process, int exitCode);

    std::function<void()> onCredentials_;
    std::function<void(const std::string&)> onFolder_;
    // The window process showing pages now, owned as a child of this
    // object; one that was told to end stays a child until it has.
    QProcess* window_ = nullptr;
    LineReader lines_;
};

} // namespace tesra
