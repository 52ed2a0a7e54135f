#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQmlApplicationEngine;

namespace tesra {

// The program's one window: a small frameless window showing one of three
// pages (sign in, choose the folder, done) in a web view, and the bridge
// through which the pages' scripts reach the program.
class ViewContainer : public QObject {
    Q_OBJECT
public:
    ViewContainer();
    ~ViewContainer() override;

    void SetCredentialsCallback(std::function<void()> callback);
    // Called with the folder the folder page passed; the configuration is
    // left to the callback, which stores the folder only once accepted.
    // Releases the window, its engine and its web view; before the
    // application object goes, which they need while they go.
    void ReleaseWindow();
    void SetFolderCallback(std::function<void(const std::string&)> callback);

    void ShowSignIn();
    void ShowChangeDirectory();
    void ShowThatsAll();
    void HideWindow();

    Q_INVOKABLE void CloseWindow();
    Q_INVOKABLE void MinimizeWindow();
    Q_INVOKABLE void PassFolderToCpp(QString qtUserDirectory);
    Q_INVOKABLE void PassCredentials(QString qtUserEmail, QString qtUserPassword);

private:
    void ShowPage(const QString& url);
    void CreateEngine();
    void SetGeometry();

    std::function<void()> onCredentials_;
    std::function<void(const std::string&)> onFolder_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    // A hidden window's engine is to go once control is back in the event loop.
    bool releaseWanted_ = false;
};

} // namespace tesra
