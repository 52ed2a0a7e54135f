#pragma once

#include "app/StatusRecord.h"
#include "app/ViewContainer.h"
#include "link/FeedbackManager.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

class QAction;
class QMenu;
class QTimer;

namespace tesra {

// What the user interface needs: the tray with its menu, the window, the
// dialogs and balloons, and the signals through which other threads reach
// the main thread (all connected so that they arrive queued).
class IController : public QObject {
    Q_OBJECT
public:
    IController();
    ~IController() override;

    virtual int Run(int argc, char** argv) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SignOut() = 0;
    // The tray icon and its menu; false when there is no system tray.
    virtual bool SetupTray(QObject* application);

    std::shared_ptr<FeedbackManager> GetFeedback() const { return feedback_; }
    ViewContainer& View() { return view_; }
    // The owner's view of the program's state: the icon's picture, the tool
    // tip, the menu's form, and a balloon when a problem begins or ends.
    void ShowHealth(const ProgramState& state);
    // A balloon with the state shown now: what a second start asks for.
    void BringStateForward();
    // Opens the storage folder in the file manager; a balloon says so
    // when none can be started.
    void OpenStorageFolder();

signals:
    void SignalTrayMenuSignedIn(bool signedIn);
    void SignalDisplayTrayError(const std::string& message);
    void SignalDisplayTrayInfo(const std::string& message);
    void SignalDisplayInfoDialog(const std::string& message);
    void SignalDisplayErrorDialog(const std::string& message);
    void SignalSignOut();
    void SignalRestart();

public slots:
    void SlotHandleTrayClick(QSystemTrayIcon::ActivationReason reason);
    void TrayMenuSignedIn(bool signedIn);
    void DisplayChangeDirectoryForm();
    void DisplayTrayError(const std::string& message);
    void DisplayTrayInfo(const std::string& message);
    void DisplayInfoDialog(const std::string& message);
    void DisplayErrorDialog(const std::string& message);
    void SlotAboutToQuit();
    void SlotTrayLogInLogOut();
    // The menu's Login.../Logout...: a logout is confirmed first.
    void SlotTrayLogInLogOutAsked();
    void SlotRestart();

protected:
    // A single click on the icon (not the first of a double click).
    virtual void OnTrayClicked() {}
    void ConnectSignals(QObject* application);
    // Removes the tray icon while the application object still exists (its
    // window must not outlive the application).
    void ReleaseTray();

    std::shared_ptr<FeedbackManager> feedback_;
    ViewContainer view_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    QAction* versionAction_ = nullptr;
    QAction* loginAction_ = nullptr;
    QAction* changeFolderAction_ = nullptr;
    QAction* chooseFolderAction_ = nullptr; // on a storage problem only
    QAction* helpAction_ = nullptr;
    QAction* openFolderAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_; // a menu has no parent to own it
    ProgramState shown_;              // the state the tray shows
    bool menuSignedIn_ = false;       // the menu offers Logout...
    // A click waits this long for a second one before it counts as single.
    QTimer* clickWait_ = nullptr;
};

} // namespace tesra
