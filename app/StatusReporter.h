#pragma once

#include "app/StatusRecord.h"
#include "link/ActivityJournal.h"
#include "link/LinkActivity.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesra {

// Keeps the status record of the running program up to date: on its own
// thread it writes the record whenever the links' activity or the
// configuration changes (at most twice a second), tells `listener` of every
// new state, and removes the record when it stops.
class StatusReporter {
public:
    using Listener = std::function<void(const ProgramState&)>;

    StatusReporter(std::shared_ptr<LinkActivity> activity, std::shared_ptr<ActivityJournal> journal,
                   std::string program, Listener listener);
    ~StatusReporter();
    StatusReporter(const StatusReporter&) = delete;
    StatusReporter& operator=(const StatusReporter&) = delete;

    void Start();
    void Stop();

private:
    void Run();
    ProgramState Current() const;
    void Wake();

    std::shared_ptr<LinkActivity> activity_;
    std::shared_ptr<ActivityJournal> journal_;
    const std::string program_;
    const Listener listener_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool changed_ = true;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tesra
