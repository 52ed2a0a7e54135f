#pragma once

#include "link/FeedbackManager.h"
#include "link/LinkActivity.h"
#include "link/LinkSet.h"

#include <functional>
#include <memory>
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

    // What the links report: up, serving, failing.
    std::shared_ptr<LinkActivity> Activity() const { return activity_; }
    LinkSet& Links() { return links_; }

private:
    void Run();
    void SignInSilently();

    std::shared_ptr<FeedbackManager> feedback_;
    ServiceEvents events_;
    std::shared_ptr<LinkActivity> activity_;
    std::thread serviceThread_;
    LinkSet links_;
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
