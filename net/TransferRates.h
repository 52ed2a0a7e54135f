#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tesra {

// The program's speed limits for transfer bodies, shared by every link:
// one budget for the bytes it sends and one for the bytes it receives,
// each refilled at its limit and holding at most a quarter of a second's
// worth, so that a burst after a quiet time stays short. A limit of zero
// means none, and then nothing is counted or locked.
class TransferRates {
public:
    enum class Direction { Send, Receive };

    // Smallest limit taken: below it four busy links would each move less
    // than a request's minimum rate.
    static constexpr uint32_t kSmallestLimitKiBs = 8;
    // Above a gigabyte a second a limit is no limit.
    static constexpr uint32_t kLargestLimitKiBs = 1000000;
    // Whether a limit may be chosen: 0 (none), or from the smallest to the
    // largest.
    static constexpr bool IsUsableLimit(uint32_t kibs) {
        return kibs == 0 || (kibs >= kSmallestLimitKiBs && kibs <= kLargestLimitKiBs);
    }

    // Limits in KiB/s, 0 for none; a non-zero limit below the smallest is
    // raised to it.
    void SetLimits(uint32_t sendKiBs, uint32_t receiveKiBs);
    uint32_t LimitKiBs(Direction direction) const;
    bool IsLimited(Direction direction) const { return LimitKiBs(direction) != 0; }

    // Counts `bytes` about to move and says how long to wait before moving
    // them: zero while within the budget.
    std::chrono::nanoseconds Reserve(Direction direction, size_t bytes);
    // What a paced body moves at a time: about a twentieth of a second's
    // worth, so that bytes keep moving at a steady pace.
    size_t PieceSize(Direction direction) const;

private:
    struct Bucket {
        std::atomic<uint32_t> limitKiBs{0};
        // Bytes that may go now; below zero, what is owed.
        double available = 0;
        std::chrono::steady_clock::time_point refilled{};
    };

    Bucket& Of(Direction direction);
    const Bucket& Of(Direction direction) const;

    std::mutex lock_;
    Bucket send_;
    Bucket receive_;
};

} // namespace tesra
