#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tesra {

// What the links are doing, for whoever reports the program's state: how
// many have authenticated and are up, when a request was last served, and
// the last failure. The links write it; a reporter is told of each change.
class LinkActivity {
public:
    using Clock = std::chrono::system_clock;

    struct Snapshot {
        int linksUp = 0;
        Clock::time_point lastRequest{}; // the epoch when none was served yet
        std::string lastError;
        Clock::time_point lastErrorTime{};
        // Grows with every change; compare it to see whether one happened.
        uint64_t version = 0;
    };

    void LinkUp();
    void LinkDown();
    void RequestServed();
    void NoteError(const std::string& text);

    Snapshot Read() const;
    // Called after every change, on the thread that made it, outside the
    // lock: it should only wake whoever reports the state.
    void SetOnChange(std::function<void()> onChange);

private:
    void Changed(std::unique_lock<std::mutex>& guard);

    mutable std::mutex lock_;
    Snapshot state_;
    std::function<void()> onChange_;
};

} // namespace tesra
