/*
 * Judges a request by running totals of bytes moved, compared from look to look. Begin sets the
 * limits and the first sample, so it must come before Look.
 */
#include "link/RequestProgress.h"

#include "platform/WorkProgress.h"

namespace tesra {

void RequestProgress::Begin(const Limits& limits, std::optional<uint64_t> moved,
                            Clock::time_point now) {
    limits_ = limits;
    begun_ = now;
    lastChange_ = now;
    last_ = moved.value_or(0) + WorkDone();
    samples_.clear();
    samples_.emplace_back(now, last_);
}

bool RequestProgress::Look(std::optional<uint64_t> moved, Clock::time_point now) {
    if (!moved) return true;
    const uint64_t total = *moved + WorkDone();
    if (total != last_) {
        last_ = total;
        lastChange_ = now;
    }
    samples_.emplace_back(now, total);
    const auto windowStart = now - limits_.window;
    // Keeps the newest sample at or before the window's start in front: with the start at 40 s,
    // samples from 30, 38 and 45 s leave 38 first.
    while (samples_.size() > 1 && samples_[1].first <= windowStart)
        samples_.pop_front();
    if (now - lastChange_ >= limits_.stall) return false;
    const bool windowPassed = samples_.front().first <= windowStart;
    return !windowPassed || total - samples_.front().second >= limits_.minimumBytes;
}

} // namespace tesra
