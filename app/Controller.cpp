/*
 * Carries the graphical program from its command line to its shutdown and ties the tray, the
 * windows, the service run and the state reporter together. State comes from the reporter through
 * OnState, which queues it to the main thread before the tray is touched. The two slow choices,
 * signing in and pausing, each run on a thread of their own behind an atomic flag, and report back
 * by signals or queued calls. Shutdown has a fixed order: the pause thread is joined, the service
 * stopped, then the reporter, and only then do the windows and the tray go.
 */
#include "app/Controller.h"

#include "app/AccountSession.h"
#include "app/CommandLine.h"
#include "app/Composition.h"
#include "app/Config.h"
#include "app/Health.h"
#include "app/InstanceChannel.h"
#include "app/LocalPaths.h"
#include "app/LogSetup.h"
#include "app/NetworkSettingsDialog.h"
#include "app/ProgramStart.h"
#include "app/SignInFailure.h"
#include "app/StorageFolderRule.h"
#include "files/FolderOperations.h"
#include "files/StorageCheck.h"
#include "platform/Logging.h"
#include "platform/MemoryTuning.h"
#include "platform/ProductConstants.h"
#include "platform/SingleInstance.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <iostream>

namespace tesra {

// The service's callbacks only emit signals, so a call from another thread is queued to the main
// one. The reporter is built from the runner's activity and journal, which is why runner_ has to
// stay declared before reporter_ in the class.
Controller::Controller()
    : runner_(feedback_,
              ServiceEvents{[this](bool signedIn) { emit SignalTrayMenuSignedIn(signedIn); },
                            [this](const std::string& m) { emit SignalDisplayErrorDialog(m); }}),
      reporter_(runner_.Activity(), runner_.Journal(), "brumet",
                [this](const ProgramState& s) { OnState(s); }) {}

// Run returns early on several paths and joins no sign-in thread, so the whole stop is repeated
// here. The service can therefore be stopped several times in one life of the program, and Stop
// has to bear that.
Controller::~Controller() {
    // A pause or resume under way first: a resume would start the links again.
    if (pauseThread_.joinable()) pauseThread_.join();
    Stop();
    reporter_.Stop();
    // This thread posts its result to the controller, and destroying a std::thread that is still
    // joinable ends the program.
    if (signInThread_.joinable()) signInThread_.join();
}

// The callbacks keep a plain pointer, so none may be called once the controller is gone. They emit
// instead of calling the display methods so that messages from other threads reach the widgets on
// the main thread.
void RegisterFeedback(IController& controller) {
    FeedbackManager& feedback = *controller.GetFeedback();
    IController* target = &controller;
    feedback.SetOnDialogInfo(
        [target](const std::string& m) { emit target->SignalDisplayInfoDialog(m); });
    feedback.SetOnDialogError(
        [target](const std::string& m) { emit target->SignalDisplayErrorDialog(m); });
    feedback.SetOnTrayInfo(
        [target](const std::string& m) { emit target->SignalDisplayTrayInfo(m); });
    feedback.SetOnTrayError(
        [target](const std::string& m) { emit target->SignalDisplayTrayError(m); });
    feedback.SetOnSignOut([target] { emit target->SignalSignOut(); });
    // A request to sign in leads through SignalRestart to Start, a new run of the service, and not
    // to the sign-in page.
    feedback.SetOnSignIn([target] { emit target->SignalRestart(); });
}

// Returns the command line's own exit code when that ended the start, 0 when a running instance
// was reached, 1 when it was not or the tray failed, and otherwise the event loop's code.
int Controller::Run(int argc, char** argv) {
    UseConfiguration();
    KeepTransferBuffersMapped();
    // Queued signals copy their arguments through Qt's meta-type system, so the type is registered
    // before any thread can emit one carrying a std::string.
    qRegisterMetaType<std::string>("std::string");
    // Options are handled before the toolkit starts, so that they work
    // without a graphical session; the per-user folders are named after the
    // executable, as the application object would name them.
    UseProgramFolders(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString());
    int exitCode = 0;
    if (!HandleCommandLine(argc, argv, std::cout, std::cerr, exitCode)) {
        return exitCode;
    }
    ViewContainer::KeepTrayOffGraphicsDriver();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/gui/images/UpperLeftCorner.png"));

    // Both sides use this one path: a second start knocks on it, the first listens on it.
    const std::string channel = InstanceChannel::PathFor(RuntimeFolder(GetApplicationDataFolder()));
    if (!ClaimSingleInstance()) {
        // The running one brings its state forward; an error only when it
        // cannot be reached.
        if (InstanceChannel::Knock(channel)) {
            std::cout << "Brumet is already running: its state is shown at its tray icon."
                      << std::endl;
            return 0;
        }
        DisplayErrorDialog(RunningInstanceText());
        return 1;
    }
    if (!instanceChannel_.Listen(channel, [this] { BringStateForward(); })) {
        LOG(warning) << "A second start cannot reach this one: " << channel;
    }
    if (!runner_.OpenControlChannel()) {
        LOG(warning) << "brumetd --shares, --activity and the others cannot reach this program";
    }
    RegisterFeedback(*this);
    const bool keptUnreadable = LoadConfiguration();
    if (!SetupTray(&application)) {
        // Called directly, because the error signal has no receiver yet when the tray set-up
        // fails.
        DisplayErrorDialog("Failed to configure tray menu");
        return 1;
    }
    FinishStart(keptUnreadable,
                [this](const std::string& message) { DisplayErrorDialog(message); });
    view_.SetCredentialsCallback([this] { OnCredentialsPassed(); });
    view_.SetFolderCallback([this](const std::string& folder) { OnFolderPassed(folder); });
    emit SignalTrayMenuSignedIn(false);
    // An account alone does not start the service: its stored folder must pass the rule as well.
    // Both other cases end at the sign-in page.
    if (!Config::HasAccount()) {
        view_.ShowSignIn();
    } else if (const std::string refusal =
                   StorageFolderRefusal(Config::GetDirectoryToSync(), GetHomeFolder());
               !refusal.empty()) {
        // Never served: the person signs in again and picks a folder.
        LOG(error) << "Invalid folder in the configuration: " << refusal;
        DisplayErrorDialog("Invalid folder: " + refusal + ".");
        view_.ShowSignIn();
    } else {
        Start();
    }
    reporter_.Start();
    const int code = application.exec();
    // Quitting has already called Stop through SlotAboutToQuit, but a resume still under way may
    // have started the links since. Hence the join first and a second Stop after it.
    if (pauseThread_.joinable()) pauseThread_.join();
    Stop();
    reporter_.Stop();
    // The widgets must go while the QApplication, a local of this function, still exists. Left to
    // the controller's destructor they would outlive it.
    activityWindow_.reset();
    sharesWindow_.reset();
    view_.ReleaseWindow();
    ReleaseTray();
    return code;
}

void Controller::Start() { runner_.Start(); }

void Controller::Stop() { runner_.Stop(); }

void Controller::SignOut() { runner_.SignOut(); }

// The state is captured by copy, since the queued call runs after this one has returned.
void Controller::OnState(const ProgramState& state) {
    // From the reporter's thread to the tray, on the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            ShowHealth(state);
            ShowPauseChoice(state);
        },
        Qt::QueuedConnection);
}

// The state arrives as its recorded name, so it is compared with HealthStateName's text: "paused"
// offers Resume, "signed-out" hides the entry, and the rest offer Pause. Before SetupTray there is
// no action to change.
void Controller::ShowPauseChoice(const ProgramState& state) {
    if (pauseAction_ == nullptr) return;
    const bool paused = state.state == HealthStateName(HealthState::Paused);
    pauseAction_->setText(paused ? tr("&Resume serving") : tr("&Pause serving"));
    pauseAction_->setVisible(state.state != HealthStateName(HealthState::SignedOut));
}

// Off the event loop: stopping the links waits for a sign-in under way.
// A second choice meanwhile changes nothing.
void Controller::TogglePause() {
    // exchange returns the earlier value: false lets this choice through and marks it as running,
    // true means another is still at work.
    if (pausing_.exchange(true)) return;
    // The earlier thread clears the flag as its last step, so this join is brief. It is needed
    // because assigning to a joinable std::thread ends the program.
    if (pauseThread_.joinable()) pauseThread_.join();
    pauseThread_ = std::thread([this] {
        // The runner is asked, not the menu's text, which follows the state only after a delay.
        const bool saved = runner_.IsPaused() ? runner_.Resume() : runner_.Pause();
        if (!saved) {
            emit SignalDisplayTrayError("The choice could not be saved: it lasts until Brumet "
                                        "restarts");
        }
        pausing_ = false;
    });
}

namespace {

// Shown again, a window comes to the front; closed, it is let go after
// its close has been handled.
template <typename Window>
void ShowWindow(std::unique_ptr<Window>& window, std::shared_ptr<ActivityJournal> journal,
                QObject* owner) {
    if (!window) {
        window = std::make_unique<Window>(std::move(journal));
        // The handler holds a reference to the controller's own pointer, not to a local, so it
        // stays valid after this function returns. Resetting it directly in the handler would
        // destroy the window while it is still emitting Closed.
        QObject::connect(window.get(), &Window::Closed, owner,
                         [&window] { QTimer::singleShot(0, [&window] { window.reset(); }); });
    }
    window->Refresh();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void Controller::ShowActivity() { ShowWindow(activityWindow_, runner_.Journal(), this); }

void Controller::ShowShares() { ShowWindow(sharesWindow_, runner_.Journal(), this); }

// The base goes first because it makes the menu, chooseFolderAction_ and quitAction_ used below.
// It leaves Quit out of the menu, so that it can be added here as the last entry.
bool Controller::SetupTray(QObject* application) {
    if (!IController::SetupTray(application)) {
        return false;
    }
    networkAction_ = new QAction(tr("&Network Settings..."), application);
    connect(networkAction_, &QAction::triggered, this, &Controller::ChangeNetworkSettings);
    activityAction_ = new QAction(tr("&Activity…"), application);
    sharesAction_ = new QAction(tr("&Shares…"), application);
    pauseAction_ = new QAction(tr("&Pause serving"), application);
    connect(activityAction_, &QAction::triggered, this, &Controller::ShowActivity);
    connect(sharesAction_, &QAction::triggered, this, &Controller::ShowShares);
    connect(pauseAction_, &QAction::triggered, this, &Controller::TogglePause);
    pauseAction_->setVisible(false); // until there is something to pause
    // Each action goes in just before the same entry, which keeps the list's order: Activity,
    // Shares, Pause, then the separator.
    for (QAction* action : {activityAction_, sharesAction_, pauseAction_}) {
        trayMenu_->insertAction(chooseFolderAction_, action);
    }
    trayMenu_->insertSeparator(chooseFolderAction_);
    trayMenu_->addAction(networkAction_);
    trayMenu_->addSeparator();
    trayMenu_->addAction(quitAction_);
    return true;
}

void Controller::ChangeNetworkSettings() {
    // Read before the dialog opens, so that a changed proxy can be told from an unchanged one
    // afterwards.
    const std::string proxyBefore = Config::GetProxy();
    NetworkSettingsDialog dialog(StoreNetworkChoices);
    if (dialog.exec() != QDialog::Accepted) return;
    // Limits hold at once; a new proxy carries the links from their next
    // connection, made now when they run.
    if (Config::GetProxy() != proxyBefore && Config::HasAccount() &&
        IsAcceptableStorageFolder(Config::GetDirectoryToSync())) {
        Start();
    }
}

void Controller::OnCredentialsPassed() {
    // Off the event loop: the tray's menu opens at once while the service
    // answers. A second press meanwhile changes nothing.
    if (signingIn_.exchange(true)) return;
    view_.ShowSigningIn(true);
    // The flag is cleared in OnSignInDone, after the old thread has posted its result, so there is
    // next to nothing left to wait for here.
    if (signInThread_.joinable()) signInThread_.join();
    signInThread_ = std::thread([this] {
        const StatusCode status = AccountSession::SignIn();
        QMetaObject::invokeMethod(
            this, [this, status] { OnSignInDone(status); }, Qt::QueuedConnection);
    });
}

// A failure frees the page for another try. Success does not start the service yet: it leads to
// the folder page, and OnFolderPassed starts it.
void Controller::OnSignInDone(StatusCode status) {
    signingIn_ = false;
    if (status != StatusCode::OK) {
        view_.ShowSigningIn(false);
        emit SignalTrayMenuSignedIn(false);
        DisplayErrorDialog(SignInFailureText(status, AccountSession::SignInTrouble(),
                                             AccountSession::SignInTroubleDetail()));
        return;
    }
    emit SignalTrayMenuSignedIn(true);
    if (!Config::Save()) {
        emit SignalDisplayErrorDialog("Failed to save user data");
    }
    view_.ShowChangeDirectory();
}

// The tests run from the rule, through making the folder, to checking the storage in it, and the
// first refusal is the one shown. The configuration is touched only after all three pass.
void Controller::OnFolderPassed(const std::string& folder) {
    // A folder refused here leaves the previous one stored and served.
    std::string refusal = StorageFolderRefusal(folder, GetHomeFolder());
    if (refusal.empty() && EnsurePrivateFolder(folder) != StatusCode::OK) {
        refusal = "It cannot be made";
    }
    if (refusal.empty()) refusal = CheckStorageFolder(folder).reason;
    if (!refusal.empty()) {
        DisplayErrorDialog("Invalid folder: " + refusal + ".");
        return;
    }
    Config::SetDirectoryToSync(folder);
    // A failed save is reported but does not hold up the start.
    if (!Config::Save()) {
        DisplayErrorDialog("Failed to save user data");
    }
    // Start also ends a run already going, so a changed folder is taken up by a new one.
    Start();
    view_.ShowThatsAll();
}

} // namespace tesra
