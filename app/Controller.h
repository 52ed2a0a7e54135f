#pragma once

#include "app/ActivityWindow.h"
#include "app/IController.h"
#include "app/InstanceChannel.h"
#include "app/ServiceRunner.h"
#include "app/SharesWindow.h"
#include "app/StatusReporter.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tesra {

// The program: start-up, the service run that signs in and starts the relay
// links, the state in the tray's tool tip and the status record, and the
// orderly shutdown.
class Controller : public IController {
    Q_OBJECT
public:
    Controller();
    ~Controller() override;

    int Run(int argc, char** argv) override;
    // Stops the service, then starts a new run of it.
    void Start() override;
    // Stops the relay links and waits for the service thread. Never from
    // the service thread itself.
    void Stop() override;
    // Stops, unlinks the storage from the account and forgets the account.
    void SignOut() override;
    bool SetupTray(QObject* application) override;

protected:
    void OnTrayClicked() override { ShowActivity(); }

private:
    // The windows are made when asked for and let go once closed: a tray
    // program with its windows closed holds none of their memory.
    void ShowActivity();
    void ShowShares();
    // "Pause serving" / "Resume serving", whichever the state calls for.
    void TogglePause();
    void ShowPauseChoice(const ProgramState& state);
    void OnCredentialsPassed();
    // On the main thread, once the sign-in thread has its answer.
    void OnSignInDone(StatusCode status);
    void OnFolderPassed(const std::string& folder);
    void OnState(const ProgramState& state);
    // "Network Settings...": the proxy and speed limits, kept and used.
    void ChangeNetworkSettings();

    QAction* networkAction_ = nullptr;
    QAction* activityAction_ = nullptr;
    QAction* sharesAction_ = nullptr;
    QAction* pauseAction_ = nullptr;
    std::unique_ptr<ActivityWindow> activityWindow_;
    std::unique_ptr<SharesWindow> sharesWindow_;
    ServiceRunner runner_;
    StatusReporter reporter_;
    InstanceChannel instanceChannel_;
    // The window's sign-in, run off the event loop.
    std::thread signInThread_;
    std::atomic<bool> signingIn_{false};
    // Pausing or resuming, run off the event loop.
    std::thread pauseThread_;
    std::atomic<bool> pausing_{false};
};

// Installs the feedback callbacks: each only emits the matching signal.
void RegisterFeedback(IController& controller);

} // namespace tesra
