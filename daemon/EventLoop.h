#pragma once

#include "platform/FileDescriptor.h"

#include <deque>
#include <functional>
#include <mutex>

namespace tesra {

// The headless program's main thread: runs the tasks other threads post to
// it, one at a time, until it is told to quit or a stop signal arrives.
class EventLoop {
public:
    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // From any thread.
    void Post(std::function<void()> task);
    void Quit(int exitCode);

    // Returns the code given to Quit, or 0 once `stopSignals` (a descriptor
    // that becomes readable on SIGTERM or SIGINT) is readable.
    int Run(int stopSignals);

private:
    bool RunPostedTasks();
    void Wake();

    FileDescriptor wake_;
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    int exitCode_ = 0;
};

} // namespace tesra
