/*
 * Publishes the program's state from one background thread, as the record on disk and as calls to
 * the listener. Wake, hooked to the links' activity, only sets a flag; Run then collects a fresh
 * ProgramState with Current and passes it on if its JSON text differs from the last one.
 * Configuration changes raise no flag here and are found by the timed look. `lock_` guards
 * `changed_` and `stopping_` and is not held while the state is collected or written.
 */
#include "app/StatusReporter.h"

#include "app/ActivityText.h"
#include "app/Config.h"
#include "app/Health.h"
#include "app/NetworkSettings.h"
#include "files/StorageCheck.h"
#include "link/LinkSet.h"
#include "platform/Logging.h"

#include <chrono>
#include <unistd.h>

namespace tesra {

namespace {

// Changes closer together than this are written as one.
constexpr auto kQuietTime = std::chrono::milliseconds(500);
// The configuration (account, folder) is looked at again this often.
constexpr auto kConfigLook = std::chrono::seconds(5);

// What the owner's view is made of; the storage folder is looked at anew
// each time (at most every few seconds).
HealthInputs HealthOf(const LinkActivity::Snapshot& links, const std::string& folder) {
    HealthInputs inputs;
    inputs.hasAccount = Config::HasAccount();
    inputs.paused = Config::IsServingPaused();
    // The folder is checked only when there is an account; otherwise `storage` keeps its default.
    if (inputs.hasAccount) inputs.storage = CheckStorageFolder(folder);
    inputs.linksUp = links.linksUp;
    inputs.linkCount = LinkSet::kLinkCount;
    if (links.troubleSinceStart) {
        inputs.trouble = links.lastTrouble;
        inputs.troubleDetail = links.lastTroubleDetail;
    }
    return inputs;
}

int64_t Seconds(LinkActivity::Clock::time_point time) {
    // A default time point stands for "never" and becomes 0, which the record writes as null.
    if (time == LinkActivity::Clock::time_point{}) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

StatusReporter::StatusReporter(std::shared_ptr<LinkActivity> activity,
                               std::shared_ptr<ActivityJournal> journal, std::string program,
                               Listener listener)
    : activity_(std::move(activity)), journal_(std::move(journal)), program_(std::move(program)),
      listener_(std::move(listener)) {}

StatusReporter::~StatusReporter() { Stop(); }

// To be called once per object: assigning to a thread that still runs would terminate the program,
// and after Stop `stopping_` stays true, so a new thread would leave its loop at once.
void StatusReporter::Start() {
    activity_->SetOnChange([this] { Wake(); });
    thread_ = std::thread([this] { Run(); });
}

void StatusReporter::Stop() {
    // Not joinable means never started or already stopped, so the destructor may call this again
    // after an explicit Stop.
    if (!thread_.joinable()) return;
    activity_->SetOnChange(nullptr);
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Only after the join: while the thread runs it could write the record again after it was
    // removed.
    RemoveStatusRecord();
}

void StatusReporter::Wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        changed_ = true;
    }
    wake_.notify_all();
}

ProgramState StatusReporter::Current() const {
    // One snapshot serves both the plain fields and the health assessment, so the link count and
    // the headline come from the same reading.
    const LinkActivity::Snapshot links = activity_->Read();
    ProgramState state;
    state.pid = static_cast<uint32_t>(::getpid());
    state.program = program_;
    state.account = Config::GetEmail();
    state.folder = Config::GetDirectoryToSync();
    state.linksUp = static_cast<uint32_t>(links.linksUp);
    state.linkCount = LinkSet::kLinkCount;
    state.lastRequest = Seconds(links.lastRequest);
    state.lastError = links.lastError;
    state.lastErrorTime = Seconds(links.lastErrorTime);
    state.proxy = ProxyInUse();
    state.speedLimits = SpeedLimitsInUse();
    state.requestsInProgress = static_cast<uint32_t>(links.requestsInProgress);
    if (journal_) state.transfers = TransfersSummary(journal_->Running());
    const Health health = AssessHealth(HealthOf(links, state.folder));
    state.state = HealthStateName(health.state);
    state.reason = health.reason;
    state.headline = HealthHeadline(health);
    state.signedIn = health.state != HealthState::SignedOut && health.retrying;
    return state;
}

void StatusReporter::Run() {
    std::string written; // the record's text as last written (empty: none yet)
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
        // `changed_` starts as true, so the first record is written without waiting.
        wake_.wait_for(guard, kConfigLook, [this] { return changed_ || stopping_; });
        if (stopping_) break;
        // Cleared before the state is read: a change that arrives during Current sets it again and
        // gets a pass of its own. Clearing it afterwards would lose that change.
        changed_ = false;
        // Current looks at the storage folder and the write goes to disk; with the lock held, Wake
        // would block its caller for that long.
        guard.unlock();
        const ProgramState state = Current();
        std::string text = StateToJson(state);
        if (text != written) {
            if (!WriteStatusRecord(state)) {
                LOG(warning) << "Cannot write " << StatusRecordPath();
            }
            // Called on this thread, even when the record could not be written. The listener must
            // not call Stop, which would make the thread join itself.
            if (listener_) listener_(state);
            written = std::move(text);
        }
        guard.lock();
        // Waits for `stopping_` alone, so changes in this time just leave `changed_` set: three
        // within 500 ms lead to one further pass. Stop still ends the wait early.
        wake_.wait_for(guard, kQuietTime, [this] { return stopping_; });
    }
}

} // namespace tesra
