#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tesra {

// Upload parts that fail to decipher, counted over the last hour. A client
// with the wrong key fails a few times and stops; asking part by part which
// bytes decipher (a padding oracle, open to whoever carries the links)
// takes thousands of tries. Past kLimit failures within the hour, uploads
// in parts are refused until the first of them is an hour old, and the
// owner is told once.
class DecipherFailures {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kLimit = 16;

    static DecipherFailures& Shared();

    // Whether parts are refused now.
    bool Refusing();
    // A part failed to decipher.
    void NoteFailure();
    // Told once each time the limit is reached; the program shows it to
    // the owner.
    void SetAlarm(std::function<void(const std::string&)> alarm);

    // Test seams: the window (an hour in the program) and a fresh count.
    void SetWindowForTesting(Clock::duration window);
    void ForgetForTesting();

private:
    void DropOld(Clock::time_point now);

    std::mutex lock_;
    std::deque<Clock::time_point> failures_;
    Clock::duration window_ = std::chrono::hours(1);
    std::function<void(const std::string&)> alarm_;
};

} // namespace tesra
