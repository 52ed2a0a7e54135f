/*
 * Holds the tray icon, its menu and the message boxes, and turns clicks and signals into calls on
 * the view and on the virtual Start, Stop and SignOut. SetupTray must succeed before anything
 * shows in the tray, and it also connects the signals to their slots. ShowHealth then keeps the
 * icon, tool tip and menu in step with each new state, and remembers that state in shown_ to
 * decide on the next balloon.
 */
#include "app/IController.h"

#include "app/Config.h"
#include "app/Health.h"
#include "app/TrayView.h"
#include "platform/BuildSettings.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace tesra {

namespace {

// A tray host can appear some seconds after a program started at login.
constexpr int kTrayWaitSeconds = 30;

// Looks once a second and blocks the caller meanwhile, for up to 30 seconds; the last look comes
// after the final sleep.
bool WaitForSystemTray() {
    for (int second = 0; second < kTrayWaitSeconds; ++second) {
        if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
        QThread::sleep(1);
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// exec returns only once the box is dismissed, so the caller waits, while events go on being
// handled.
void ShowBox(QMessageBox::Icon icon, const std::string& message) {
    QMessageBox box(icon, QString::fromStdString(GetProductName()), QString::fromStdString(message),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

IController::IController() : feedback_(std::make_shared<FeedbackManager>()) {}

IController::~IController() { ReleaseTray(); }

// The icon goes first because it points to the menu without owning it. A second call finds both
// pointers empty and does nothing, so the destructor may follow an earlier release.
void IController::ReleaseTray() {
    trayIcon_.reset();
    trayMenu_.reset();
}

// Returns false, with nothing made, when no tray appears. The actions belong to the application
// object, while the menu and icon belong to this class and are freed by ReleaseTray.
bool IController::SetupTray(QObject* application) {
    if (!WaitForSystemTray()) {
        return false;
    }
    // The program lives in the tray; without this, closing its last window would quit it.
    QApplication::setQuitOnLastWindowClosed(false);
    versionAction_ = new QAction(QString::fromStdString(GetVersionDescription()), application);
    versionAction_->setEnabled(false);
    loginAction_ = new QAction(tr("&Login..."), application);
    changeFolderAction_ = new QAction(tr("&Change Folder..."), application);
    chooseFolderAction_ = new QAction(tr("Choose ano&ther folder…"), application);
    // Shown by ShowHealth only while the storage folder has a problem.
    chooseFolderAction_->setVisible(false);
    helpAction_ = new QAction(tr("&Help"), application);
    openFolderAction_ = new QAction(tr("&Open Brumet Folder"), application);
    // Holds back a single click for the system's double-click time, so OnTrayClicked runs only
    // when no second click came.
    clickWait_ = new QTimer(this);
    clickWait_->setSingleShot(true);
    clickWait_->setInterval(QApplication::doubleClickInterval());
    connect(clickWait_, &QTimer::timeout, this, [this] { OnTrayClicked(); });
    quitAction_ = new QAction(tr("&Quit"), application);
    // Needs the actions above to exist already, since it connects each of them.
    ConnectSignals(application);

    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->addAction(versionAction_);
    trayMenu_->addAction(openFolderAction_);
    trayMenu_->addAction(chooseFolderAction_);
    trayMenu_->addAction(changeFolderAction_);
    trayMenu_->addAction(loginAction_);
    trayMenu_->addAction(helpAction_);

    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    trayIcon_->setContextMenu(trayMenu_.get());
    trayIcon_->setIcon(QIcon(QString::fromStdString(TrayPicture(shown_))));
    trayIcon_->setToolTip(QString::fromStdString(GetVersionDescription()));
    trayIcon_->setVisible(true);
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &IController::SlotHandleTrayClick);
    return true;
}

// The signals are connected back to this object, so one emitted on another thread runs its slot on
// the controller's own thread. The argument must be the application object, or the cast for
// aboutToQuit gives null.
void IController::ConnectSignals(QObject* application) {
    connect(loginAction_, &QAction::triggered, this, &IController::SlotTrayLogInLogOutAsked);
    connect(changeFolderAction_, &QAction::triggered, this,
            &IController::DisplayChangeDirectoryForm);
    connect(chooseFolderAction_, &QAction::triggered, this,
            &IController::DisplayChangeDirectoryForm);
    connect(quitAction_, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(helpAction_, &QAction::triggered, this, [this] {
        if (!QDesktopServices::openUrl(QUrl(BRUMET_SUPPORT_URL))) {
            DisplayTrayError(std::string("No web browser could be started. Help is at ") +
                             BRUMET_SUPPORT_URL);
        }
    });
    connect(openFolderAction_, &QAction::triggered, this, &IController::OpenStorageFolder);
    connect(this, &IController::SignalTrayMenuSignedIn, this, &IController::TrayMenuSignedIn);
    connect(this, &IController::SignalDisplayTrayError, this, &IController::DisplayTrayError);
    connect(this, &IController::SignalDisplayTrayInfo, this, &IController::DisplayTrayInfo);
    connect(this, &IController::SignalDisplayErrorDialog, this, &IController::DisplayErrorDialog);
    connect(this, &IController::SignalDisplayInfoDialog, this, &IController::DisplayInfoDialog);
    connect(this, &IController::SignalSignOut, this, &IController::SlotTrayLogInLogOut);
    connect(this, &IController::SignalRestart, this, &IController::SlotRestart);
    connect(qobject_cast<QCoreApplication*>(application), &QCoreApplication::aboutToQuit, this,
            &IController::SlotAboutToQuit);
}

// A double click reaches here as a click, then a double click: the click
// waits to see whether a second one follows.
void IController::SlotHandleTrayClick(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the right click that opens the menu, are ignored.
    if (reason == QSystemTrayIcon::Trigger) {
        clickWait_->start();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        clickWait_->stop();
        OpenStorageFolder();
    }
}

void IController::OpenStorageFolder() {
    const std::string folder = Config::GetDirectoryToSync();
    // With no folder stored there is nothing to open, and nothing is said.
    if (folder.empty()) return;
    LOG(info) << "Opening user directory: " << folder;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)))) {
        DisplayTrayError("No file manager could be started to open " + folder);
    }
}

// Reached both by signal and from ShowHealth. The remembered value later decides whether the
// menu's entry asks before logging out.
void IController::TrayMenuSignedIn(bool signedIn) {
    if (!loginAction_) return;
    menuSignedIn_ = signedIn;
    loginAction_->setText(signedIn ? "&Logout..." : "&Login...");
    changeFolderAction_->setVisible(signedIn);
    openFolderAction_->setVisible(signedIn);
}

// Must run on the main thread, as it changes widgets.
void IController::ShowHealth(const ProgramState& state) {
    if (!trayIcon_) return;
    trayIcon_->setIcon(QIcon(QString::fromStdString(TrayPicture(state))));
    trayIcon_->setToolTip(QString::fromStdString(TrayToolTip(state, GetVersionDescription())));
    // Told by the program itself, not through the relay's rate-limited
    // notifications.
    if (const auto balloon = BalloonFor(shown_, state)) {
        LOG(info) << "Balloon: " << balloon->text;
        trayIcon_->showMessage(
            QString::fromStdString(GetProductName()), QString::fromStdString(balloon->text),
            balloon->warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
            kBalloonMilliseconds);
    }
    chooseFolderAction_->setVisible(state.state == HealthStateName(HealthState::StorageProblem));
    TrayMenuSignedIn(state.signedIn);
    shown_ = state;
}

// Answers a second start of the program by repeating the current state as a balloon, with the same
// text as the tool tip.
void IController::BringStateForward() {
    if (!trayIcon_) return;
    trayIcon_->showMessage(QString::fromStdString(GetProductName()),
                           QString::fromStdString(TrayToolTip(shown_, GetVersionDescription())),
                           QSystemTrayIcon::Information, kBalloonMilliseconds);
}

void IController::DisplayChangeDirectoryForm() { view_.ShowChangeDirectory(); }

// The message is logged even when there is no tray icon to show it.
void IController::DisplayTrayError(const std::string& message) {
    LOG(error) << message;
    if (trayIcon_) {
        trayIcon_->showMessage(QString::fromStdString(GetProductName()),
                               QString::fromStdString(message), QSystemTrayIcon::Warning,
                               kBalloonMilliseconds);
    }
}

void IController::DisplayTrayInfo(const std::string& message) {
    LOG(info) << message;
    if (trayIcon_) {
        trayIcon_->showMessage(QString::fromStdString(GetProductName()),
                               QString::fromStdString(message), QSystemTrayIcon::Information,
                               kBalloonMilliseconds);
    }
}

void IController::DisplayInfoDialog(const std::string& message) {
    LOG(info) << message;
    ShowBox(QMessageBox::Information, message);
}

// Blocks its caller until the box is closed; code on other threads has to emit
// SignalDisplayErrorDialog instead.
void IController::DisplayErrorDialog(const std::string& message) {
    LOG(error) << message;
    ShowBox(QMessageBox::Critical, message);
}

// Stops the service while the application object still exists.
void IController::SlotAboutToQuit() { Stop(); }

// Asks nothing, so it also serves a sign-out that did not come from the menu. Without a stored
// account it only opens the sign-in page.
void IController::SlotTrayLogInLogOut() {
    // Whenever an account is stored, signed in or not (its password may
    // have been refused): its links stop and it is forgotten.
    if (Config::HasAccount()) {
        SignOut();
    }
    view_.ShowSignIn();
}

void IController::SlotTrayLogInLogOutAsked() {
    // Logging out stops remote access: the person confirms it first. (The
    // menu's Login... of a refused account asks nothing.)
    if (menuSignedIn_ && Config::HasAccount()) {
        QMessageBox box(QMessageBox::Question, QString::fromStdString(GetProductName()),
                        "Log out of Brumet? Your folder will no longer be reachable from the "
                        "web and your phone until you sign in again.",
                        QMessageBox::Yes | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        // Anything but Yes keeps the account, including closing the box, and Cancel is the default
        // button.
        if (box.exec() != QMessageBox::Yes) return;
    }
    SlotTrayLogInLogOut();
}

// Start is virtual, so this reaches the derived class's new run of the service.
void IController::SlotRestart() { Start(); }

} // namespace tesra
