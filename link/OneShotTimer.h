#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tesra {

// Calls a callback once, a number of milliseconds after it was armed, on a
// thread of its own (started on first use), unless it is re-armed or
// cancelled first. Start and Cancel may be called from any thread, the
// timer's own callback included.
class OneShotTimer {
public:
    OneShotTimer();
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void Start(unsigned milliseconds, std::function<void()> callback);
    void Cancel();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    void OnDeadline(const boost::system::error_code& error, unsigned long long arming);

    boost::asio::io_context io_;
    boost::asio::steady_timer timer_;
    std::optional<WorkGuard> work_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::mutex lock_; // guards the callback, the arming count and the timer
    std::function<void()> callback_;
    unsigned long long arming_ = 0;
};

} // namespace tesra
