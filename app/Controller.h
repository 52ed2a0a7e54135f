#pragma once

#include "app/IController.h"
#include "link/LinkSet.h"

namespace tesra {

// The program: start-up, the service thread that signs in and starts the
// relay links, and the orderly shutdown.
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

    void SignInSilently();
    LinkSet& Links() { return links_; }

private:
    void OnCredentialsPassed();
    void OnFolderPassed(const std::string& folder);

    LinkSet links_;
};

// Installs the feedback callbacks: each only emits the matching signal.
void RegisterFeedback(IController& controller);
// Completes the configuration: storage identity, storage folder, flags.
void FillDefaults(IController& controller, bool onServiceThread);
// The service thread: defaults, an empty temporary folder, a silent sign-in
// and the relay links.
void RunService(Controller& controller);

} // namespace tesra
