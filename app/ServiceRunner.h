#pragma once

#include "link/FeedbackManager.h"
#include "link/LinkActivity.h"
#include "link/LinkSet.h"
#include "platform/ControlSocket.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesra {

// How a service run speaks to the program around it (the tray or the
// headless program); each may be called on the service thread.
struct ServiceEvents {
    // After each sign-in attempt: whether the menu shows the signed-in form.
    std::function<void(bool signedIn)> signedIn;
    // A failure the person should be shown.
    std::function<void(const std::string& message)> error;
};

// The service as both programs run it: a service thread that completes the
// configuration, empties the temporary folder, signs in and starts the four
// relay links; stopping them; signing out.
class ServiceRunner {
public:
    ServiceRunner(std::shared_ptr<FeedbackManager> feedback, ServiceEvents events);
    ~ServiceRunner();
    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

    // Stops the service, then starts a new run of it.
    void Start();
    // Stops the relay links and waits for the service thread. Never from
    // the service thread itself.
    void Stop();
    // Stops, unlinks the storage from the account and forgets the account.
    void SignOut();
    // Pausing closes the links and keeps them closed, across restarts too,
    // until serving resumes. False when the choice could not be saved.
    bool Pause();
    bool Resume();
    bool IsPaused() const;
    // Opens the door for this user's commands (ControlCommands): the share
    // list, the activity, revoking, pausing. False when it cannot listen.
    bool OpenControlChannel();

    // What the links report: up, serving, failing.
    std::shared_ptr<LinkActivity> Activity() const { return activity_; }
    // What the links served: every request, its bytes and status.
    std::shared_ptr<ActivityJournal> Journal() const { return journal_; }
    LinkSet& Links() { return links_; }

private:
    void Run();
    void SignInSilently();
    void StopRunning();
    bool SavePaused(bool paused);

    std::shared_ptr<FeedbackManager> feedback_;
    ServiceEvents events_;
    std::shared_ptr<LinkActivity> activity_;
    std::shared_ptr<ActivityJournal> journal_;
    // Starting, stopping, pausing: one at a time, from whichever thread.
    std::mutex runLock_;
    std::thread serviceThread_;
    LinkSet links_;
    ControlServer control_;
};

// Completes the configuration: storage identity, storage folder, flags;
// a configuration that cannot be saved is reported through `error`.
void FillDefaults(const std::function<void(const std::string&)>& error);

// Signing out: the storage unlinked from the account as far as the service
// can be told, and the account forgotten here whatever it said.
struct SignOutOutcome {
    StatusCode unlinked; // the unlink call's outcome
    bool saved;          // whether the reset configuration was saved
};
SignOutOutcome UnlinkAndForgetAccount();

// Finishes or undoes what a kill interrupted in the storage folder, before
// anything is served (RecoverInterruptedOperations); what it did is logged.
void RecoverInterruptedWork(const std::string& storage);

// Removes the shares left behind by an earlier release, made through
// shares since revoked; what it removed is logged.
void RemoveOrphanShares();

// Empties the temporary folder; failures are only logged.
void ClearTemporaryFiles(const std::string& path);

} // namespace tesra
