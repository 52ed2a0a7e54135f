#pragma once

#include "link/ReleasePolicy.h"
#include "link/StatusCode.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tesra {

// A release announced on a link starts the self-update on a thread of its
// own: the request that announced it is served at once, and requests that
// announce it while the check runs are answered UpdateInProgress. A
// release is checked at most once every 10 minutes; once its installer
// has started, the process ends.
class SelfUpdatePolicy : public IReleasePolicy {
public:
    using Clock = std::chrono::steady_clock;
    using Check = std::function<StatusCode(const std::string& release)>;

    static constexpr auto kCheckInterval = std::chrono::minutes(10);

    // The program's: the updater's check, the end of the process.
    SelfUpdatePolicy();
    // `check` checks (and installs) a release; `endProcess` runs once an
    // installer has started; `now` tells the time.
    SelfUpdatePolicy(Check check, std::function<void()> endProcess,
                     std::function<Clock::time_point()> now);
    // Waits for a check under way.
    ~SelfUpdatePolicy() override;
    SelfUpdatePolicy(const SelfUpdatePolicy&) = delete;
    SelfUpdatePolicy& operator=(const SelfUpdatePolicy&) = delete;

    ReleaseStep OnAnnouncedRelease(const std::string& release) override;
    // Waits until no check runs.
    void FinishCheck();

private:
    void Run(const std::string& release);
    void ForgetOldChecks(Clock::time_point now);

    const Check check_;
    const std::function<void()> endProcess_;
    const std::function<Clock::time_point()> now_;
    std::mutex lock_;
    // When each release was last checked; only those of the last interval.
    std::map<std::string, Clock::time_point> checked_;
    std::string running_; // the release being checked, if any
    std::thread worker_;
};

} // namespace tesra
