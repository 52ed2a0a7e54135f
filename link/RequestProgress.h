#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace tesra {

// Whether a request being served still moves: what crossed the link either
// way plus what its handler's own work did (platform/WorkProgress). It
// ends when nothing moved for the stall time, or when less than the
// minimum moved in the last window: a client trickling a byte now and
// then cannot hold a link. A system that cannot count bytes never ends one.
class RequestProgress {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds stall;
        std::chrono::milliseconds window;
        uint64_t minimumBytes;
    };

    void Begin(const Limits& limits, std::optional<uint64_t> moved, Clock::time_point now);
    // One look; false when the request is to end.
    bool Look(std::optional<uint64_t> moved, Clock::time_point now);

private:
    Limits limits_{};
    Clock::time_point begun_;
    Clock::time_point lastChange_;
    uint64_t last_ = 0;
    // What had moved at each look, the oldest at or before the window's start.
    std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

} // namespace tesra
