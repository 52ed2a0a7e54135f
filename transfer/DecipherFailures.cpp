/*
 * Keeps the times of recent failures, oldest first, in one process-wide queue. Asking and noting
 * both drop expired times before counting, so a refusal ends by itself without a timer.
 */
#include "transfer/DecipherFailures.h"

#include "platform/Logging.h"

namespace tesra {

namespace {

const char* const kAlarm = "Parts that could not be deciphered were sent 16 times within an "
                           "hour: uploads in parts are refused for the rest of the hour.";

} // namespace

DecipherFailures& DecipherFailures::Shared() {
    static DecipherFailures failures;
    return failures;
}

bool DecipherFailures::Refusing() {
    std::lock_guard<std::mutex> guard(lock_);
    DropOld(Clock::now());
    return failures_.size() >= kLimit;
}

void DecipherFailures::NoteFailure() {
    std::function<void(const std::string&)> alarm;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Read under the lock, so that times enter the queue in order and DropOld can stop at the
        // first young one.
        const Clock::time_point now = Clock::now();
        DropOld(now);
        failures_.push_back(now);
        // Only the step from 15 to 16 alarms; a 17th failure within the window stays silent.
        if (failures_.size() != kLimit) return;
        alarm = alarm_;
    }
    LOG(error) << kAlarm;
    // Called through a copy with the lock released, so that the alarm may use this object without
    // deadlock.
    if (alarm) alarm(kAlarm);
}

void DecipherFailures::SetAlarm(std::function<void(const std::string&)> alarm) {
    std::lock_guard<std::mutex> guard(lock_);
    alarm_ = std::move(alarm);
}

void DecipherFailures::SetWindowForTesting(Clock::duration window) {
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
}

void DecipherFailures::ForgetForTesting() {
    std::lock_guard<std::mutex> guard(lock_);
    failures_.clear();
}

void DecipherFailures::DropOld(Clock::time_point now) {
    while (!failures_.empty() && now - failures_.front() >= window_)
        failures_.pop_front();
}

} // namespace tesra
