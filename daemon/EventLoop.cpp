/*
 * Runs posted tasks on the thread that calls Run, which sleeps in poll until the eventfd or the
 * optional stop descriptor is readable. Post and Quit change the shared state under lock_ and then
 * write to the eventfd to end that sleep.
 */
#include "daemon/EventLoop.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tesra {

EventLoop::EventLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void EventLoop::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_.Get(), &one, sizeof one);
}

void EventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    Wake();
}

void EventLoop::Quit(int exitCode) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The first call's exit code stands; later ones change nothing.
        if (quitting_) return;
        quitting_ = true;
        exitCode_ = exitCode;
    }
    Wake();
}

// Runs what was posted until now; false once the loop is to end.
bool EventLoop::RunPostedTasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (quitting_) return false;
        // Tasks run without the lock, so they may call Post or Quit themselves. What they post
        // waits for the next round.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
        task();
    }
    std::lock_guard<std::mutex> guard(lock_);
    return !quitting_;
}

int EventLoop::Run(int stopSignals) {
    if (!wake_.IsValid()) return 1;
    for (;;) {
        pollfd watched[] = {{wake_.Get(), POLLIN, 0}, {stopSignals, POLLIN, 0}};
        const int ready = ::poll(watched, stopSignals >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) return 1;
        if (stopSignals >= 0 && (watched[1].revents & POLLIN)) return 0;
        uint64_t count = 0;
        // Clears the wake count before the queue is taken, so a later Post leaves the descriptor
        // readable and its task is not missed.
        [[maybe_unused]] const ssize_t ignored = ::read(wake_.Get(), &count, sizeof count);
        if (!RunPostedTasks()) break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return exitCode_;
}

} // namespace tesra
