/*
 * Decides for each announced release whether to serve the request, and starts at most one update
 * check at a time on a worker thread. The lock guards the running release, the times of past
 * checks and the thread handle; the check itself runs without it, so announcements are answered
 * meanwhile.
 */
#include "api/SelfUpdatePolicy.h"

#include "api/Updater.h"
#include "platform/Logging.h"

#include <cstdlib>

namespace tesra {

SelfUpdatePolicy::SelfUpdatePolicy()
    : SelfUpdatePolicy(
          [](const std::string& release) { return Updater::CheckAndInstallUpdate(release); },
          [] { std::_Exit(0); }, [] { return Clock::now(); }) {}

SelfUpdatePolicy::SelfUpdatePolicy(Check check, std::function<void()> endProcess,
                                   std::function<Clock::time_point()> now)
    : check_(std::move(check)), endProcess_(std::move(endProcess)), now_(std::move(now)) {}

SelfUpdatePolicy::~SelfUpdatePolicy() { FinishCheck(); }

ReleaseStep SelfUpdatePolicy::OnAnnouncedRelease(const std::string& release) {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty running_ means that no check is under way. While "2" is checked, "2" is answered as
    // in progress; "3" is served and not recorded, so a later announcement can still start its
    // check.
    if (!running_.empty()) {
        return running_ == release ? ReleaseStep::AnswerUpdateInProgress : ReleaseStep::Serve;
    }
    const Clock::time_point now = now_();
    ForgetOldChecks(now);
    if (checked_.count(release) != 0) return ReleaseStep::Serve;
    // Recorded at the start, whatever the outcome: a check that fails is not repeated before the
    // interval has passed.
    checked_[release] = now;
    running_ = release;
    // The previous check has ended (nothing runs): its thread is joined.
    if (worker_.joinable()) worker_.join();
    // The release is captured by value because the caller's string may be gone while the thread
    // still runs.
    worker_ = std::thread([this, release] { Run(release); });
    return ReleaseStep::Serve;
}

void SelfUpdatePolicy::Run(const std::string& release) {
    const StatusCode status = check_(release);
    if (status == StatusCode::ApplicationRestartNecessary) {
        // The installer runs and replaces the program.
        endProcess_();
    } else if (status == StatusCode::OK) {
        // The service knows no other release after all.
        LOG(trace) << "Update OK!";
    }
    // The thread's last use of the lock: whoever then sees running_ empty can join the thread
    // while holding the lock, without a deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    running_.clear();
}

void SelfUpdatePolicy::ForgetOldChecks(Clock::time_point now) {
    for (auto it = checked_.begin(); it != checked_.end();) {
        // A check made at 12:00 is forgotten from 12:10 on, so what remains in the map is still
        // too recent to repeat.
        it = now - it->second >= kCheckInterval ? checked_.erase(it) : std::next(it);
    }
}

void SelfUpdatePolicy::FinishCheck() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished = std::move(worker_);
    }
    // Joined outside the lock, which Run needs to clear running_; waiting with it held would block
    // both threads for good.
    if (finished.joinable()) finished.join();
}

} // namespace tesra
