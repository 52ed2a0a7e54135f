/*
 * Runs the service: a service thread prepares the configuration and the storage folder, signs in
 * and starts the relay links, which carry on after the thread's function returns. Starting,
 * stopping, pausing and resuming take runLock_ and join the previous thread before anything new
 * begins. Run() must therefore not take that lock, and the event callbacks it makes must not call
 * Start(), Stop(), Pause() or Resume(): the joining thread holds the lock while it waits. Signing
 * out stops the run first and then forgets the account.
 */
#include "app/ServiceRunner.h"

#include "api/RequestUnlinkStorage.h"
#include "app/AccountSession.h"
#include "app/Composition.h"
#include "app/Config.h"
#include "app/ControlCommands.h"
#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "files/EntryOperations.h"
#include "files/FolderOperations.h"
#include "files/ShareRevocations.h"
#include "files/ShareStore.h"
#include "files/StartupRecovery.h"
#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"
#include "transfer/DecipherFailures.h"

namespace tesra {

ServiceRunner::ServiceRunner(std::shared_ptr<FeedbackManager> feedback, ServiceEvents events)
    : feedback_(std::move(feedback)), events_(std::move(events)),
      activity_(std::make_shared<LinkActivity>()), journal_(std::make_shared<ActivityJournal>()) {
    links_.SetFeedbackManager(feedback_);
    // A revoked share's requests end at once, on whichever link serves them.
    SetShareRevocationListener(
        [this](const std::vector<std::string>& shareIds) { links_.EndRequestsThrough(shareIds); });
    // Parts that keep failing to decipher: someone may be guessing. The
    // owner is told in the tray (the headless program writes it out).
    std::weak_ptr<FeedbackManager> weak = feedback_;
    // The alarm stays set after this runner is gone, so it captures no `this` and holds the
    // feedback manager weakly; once the manager is gone, an alarm does nothing.
    DecipherFailures::Shared().SetAlarm([weak](const std::string& message) {
        if (auto feedback = weak.lock()) feedback->NotifyTrayError(message);
    });
}

ServiceRunner::~ServiceRunner() {
    // The control channel goes first: a resume command answered after Stop() would start a new
    // service thread, and destroying a std::thread that is still joinable ends the program.
    control_.Stop();
    Stop();
    SetShareRevocationListener(nullptr);
}

void ServiceRunner::Start() {
    std::lock_guard<std::mutex> guard(runLock_);
    // Needed even when the last Run() has long returned: its thread stays joinable until joined,
    // and assigning over a joinable std::thread ends the program.
    StopRunning();
    serviceThread_ = std::thread([this] { Run(); });
}

void ServiceRunner::Stop() {
    std::lock_guard<std::mutex> guard(runLock_);
    StopRunning();
}

// Expects runLock_ to be held. Start(), Pause() and Resume() call this rather than Stop(), which
// would lock the same mutex a second time.
void ServiceRunner::StopRunning() {
    // The service thread first: it may still be about to start the links.
    if (serviceThread_.joinable()) {
        serviceThread_.join();
    }
    links_.Stop();
}

bool ServiceRunner::Pause() {
    std::lock_guard<std::mutex> guard(runLock_);
    if (Config::IsServingPaused()) return true;
    // The flag is set before the run is stopped. A run that has not yet reached its pause check
    // sees it and opens no links; one already past the check may start them, and StopRunning()
    // closes them after the join.
    const bool saved = SavePaused(true);
    StopRunning();
    LOG(info) << "Serving paused";
    activity_->ServiceStarted();
    return saved;
}

bool ServiceRunner::Resume() {
    std::lock_guard<std::mutex> guard(runLock_);
    if (!Config::IsServingPaused()) return true;
    // The flag is cleared before the new thread starts, since Run() reads it and would otherwise
    // return without opening links.
    const bool saved = SavePaused(false);
    StopRunning();
    LOG(info) << "Serving resumed";
    serviceThread_ = std::thread([this] { Run(); });
    return saved;
}

bool ServiceRunner::IsPaused() const { return Config::IsServingPaused(); }

bool ServiceRunner::OpenControlChannel() {
    return control_.Listen(ControlSocketPath(), [this](const std::string& command) {
        return AnswerControlCommand(command, *this);
    });
}

bool ServiceRunner::SavePaused(bool paused) {
    // The flag changes in memory even when the save fails, so the pause or resume still takes
    // effect in this process.
    Config::SetServingPaused(paused);
    if (Config::Save()) return true;
    LOG(error) << "Failed to save user data";
    return false;
}

void ServiceRunner::SignOut() {
    Stop();
    const SignOutOutcome outcome = UnlinkAndForgetAccount();
    if (outcome.unlinked != StatusCode::OK) {
        LOG(warning) << "Storage not unlinked: " << StatusCodeName(outcome.unlinked);
    }
    if (!outcome.saved) {
        LOG(error) << "Failed to save user data";
    }
    if (events_.signedIn) events_.signedIn(false);
}

SignOutOutcome UnlinkAndForgetAccount() {
    // As far as it goes: a refused password or no service leaves the
    // storage linked on the service's side, but forgotten here all the same.
    const StatusCode unlinked = RequestUnlinkStorage().Run();
    // Reset only after the unlink request has been made, while the configuration still held the
    // account.
    const bool saved = Config::Reset();
    AccountSession::Forget();
    return {unlinked, saved};
}

void ServiceRunner::Run() {
    activity_->ServiceStarted();
    // Comes before the recovery and the clearing, which both need the storage folder's path; on a
    // first start that path is still empty.
    FillDefaults(events_.error);
    RecoverInterruptedWork(Config::GetDirectoryToSync());
    ClearTemporaryFiles(GetTemporaryFolder(Config::GetDirectoryToSync()));
    RemoveOrphanShares();
    if (Config::IsServingPaused()) {
        LOG(info) << "Serving is paused: no link is opened until it resumes";
        // No sign-in is tried while paused, so the menu goes by whether an account is stored.
        if (events_.signedIn) events_.signedIn(Config::HasAccount());
        return;
    }
    SignInSilently();
    LinkSettings settings = LinkSettingsFromConfig();
    // Every run gets the same two objects, so the pointers handed out by Activity() and Journal()
    // stay good across restarts.
    settings.activity = activity_;
    settings.journal = journal_;
    links_.SetSettings(std::move(settings));
    links_.Start();
}

// A failure is logged and noted, but Run() goes on to start the links all the same. A service that
// is merely unreachable still reports true to signedIn; only AccountRefused reports false.
void ServiceRunner::SignInSilently() {
    const StatusCode status = AccountSession::SignIn();
    if (status != StatusCode::OK) {
        LOG(error) << "Failed to sign in";
        activity_->NoteError("Sign-in: " + StatusCodeName(status), AccountSession::SignInTrouble(),
                             AccountSession::SignInTroubleDetail());
    }
    // The links sign in again by themselves when they authenticate; only a
    // refused account is no longer signed in.
    if (events_.signedIn)
        events_.signedIn(AccountSession::SignInTrouble() != ServiceTrouble::AccountRefused);
    if (!Config::Save()) {
        LOG(error) << "Failed to save user data";
    }
}

void FillDefaults(const std::function<void(const std::string&)>& error) {
    if (Config::GetStorageId().empty()) {
        Config::SetStorageId(GenerateStorageId());
    }
    if (Config::GetDirectoryToSync().empty()) {
        // The user's files: the folder made for them is the user's alone.
        Config::SetDirectoryToSync(GetDefaultStorageFolder());
        EnsurePrivateFolder(Config::GetDirectoryToSync());
    }
    if (Config::IsApplicationUpdated()) {
        Config::SetApplicationUpdated(false);
    }
    if (Config::IsFirstTime()) {
        Config::SetFirstTime(false);
    }
    if (!Config::Save() && error) {
        error("Failed to save user data");
    }
}

void RecoverInterruptedWork(const std::string& storage) {
    const RecoveryReport report =
        RecoverInterruptedOperations(storage, JoinPath(storage, kApplicationFolderName));
    if (report.records == 0) return;
    LOG(warning) << "Finished or undid " << report.records
                 << " interrupted operations: " << report.incompleteRemoved
                 << " unfinished copies removed, " << report.givenBack << " entries given back, "
                 << report.keptBoth << " kept beside a newer one as (recovered), "
                 << report.replacedRemoved << " replaced entries removed, " << report.unsettled
                 << " left for the next start";
}

void RemoveOrphanShares() {
    size_t removed = 0;
    if (ShareStore::RemoveOrphans(removed) == StatusCode::OK && removed != 0) {
        LOG(warning) << "Removed " << removed
                     << " shares made through shares that had been revoked";
    }
}

void ClearTemporaryFiles(const std::string& path) {
    // Emptied through descriptors: a link put in the folder's place, or in
    // it, is removed itself and never followed.
    FileDescriptor folder;
    std::vector<std::string> names;
    if (OpenWorkFolder(Config::GetDirectoryToSync(), path, folder) != StatusCode::OK ||
        !ReadNamesAt(folder.Get(), names)) {
        LOG(error) << "Couldn't create temp directory";
        return;
    }
    for (const std::string& name : names) {
        // The names were all read beforehand, so removing entries cannot disturb the listing. The
        // first failure ends the clearing, and what is left waits for the next run.
        if (RemoveEntryAt(folder.Get(), name) != StatusCode::OK) {
            LOG(error) << "Couldn't remove temp directory";
            return;
        }
    }
}

} // namespace tesra
