/*
 * Start and Cancel each raise arming_, and a finished wait calls the callback only if the number
 * it captured is still the latest. The waits complete on one thread that runs io_.
 */
#include "link/OneShotTimer.h"

#include <chrono>

namespace tesra {

OneShotTimer::OneShotTimer() : timer_(io_) {}

OneShotTimer::~OneShotTimer() {
    Cancel();
    // The handlers use this object, so the thread must be joined before the members go.
    work_.reset();
    io_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    started_ = false;
}

void OneShotTimer::Start(unsigned milliseconds, std::function<void()> callback) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback_ = std::move(callback);
        const unsigned long long arming = ++arming_;
        timer_.cancel();
        timer_.expires_after(std::chrono::milliseconds(milliseconds));
        timer_.async_wait(
            [this, arming](const boost::system::error_code& error) { OnDeadline(error, arming); });
    }
    if (!started_.exchange(true)) {
        // Without this guard run() would return once no wait is pending, and a later Start would
        // find no thread running.
        work_.emplace(io_.get_executor());
        thread_ = std::thread([this] { io_.run(); });
    }
}

void OneShotTimer::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    ++arming_; // a wait already completing must not call the callback
    timer_.cancel();
}

void OneShotTimer::OnDeadline(const boost::system::error_code& error, unsigned long long arming) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (error || arming != arming_) {
            return;
        }
        callback = callback_;
    }
    // Called outside the lock, so the callback can itself use Start or Cancel.
    if (callback) {
        callback();
    }
}

} // namespace tesra
