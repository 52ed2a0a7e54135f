#pragma once

#include "link/ServiceTrouble.h"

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
        // What the last failure was, and whether one came since the service
        // last started (a start with none yet is still connecting).
        ServiceTrouble lastTrouble = ServiceTrouble::None;
        std::string lastTroubleDetail; // the failure in the network layer's words
        bool troubleSinceStart = false;
        // Requests being served right now, on every link.
        int requestsInProgress = 0;
        // Grows with every change; compare it to see whether one happened.
        uint64_t version = 0;
    };

    // The service starts again: what failed before no longer describes it.
    void ServiceStarted();
    void LinkUp();
    void LinkDown();
    void RequestServed();
    // A request began or ended on a link (each begun one ends).
    void RequestBegan();
    void RequestEnded();
    // A failure: `text` for the log and the status record, `trouble` and
    // `detail` (the network layer's words; `text` when none) for the owner.
    void NoteError(const std::string& text, ServiceTrouble trouble = ServiceTrouble::Other,
                   const std::string& detail = std::string());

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
