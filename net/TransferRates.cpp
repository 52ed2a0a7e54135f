/*
 * Paces transfers with one token bucket per direction. Reserve refills a bucket by the time
 * passed, takes the bytes off at once and returns how long the caller should wait; it does not
 * sleep itself. A bucket may go below zero, and that debt makes later callers wait longer.
 */
#include "net/TransferRates.h"

#include <algorithm>

namespace tesra {

namespace {

constexpr double kBurstSeconds = 0.25;
constexpr double kPieceSeconds = 0.05;
constexpr size_t kSmallestPiece = 4 * 1024;
constexpr size_t kLargestPiece = 256 * 1024;

// Zero stays zero because it means no limit; a limit of 5 becomes 8.
uint32_t Sanitised(uint32_t limitKiBs) {
    return limitKiBs == 0 ? 0 : std::max(limitKiBs, TransferRates::kSmallestLimitKiBs);
}

double BytesPerSecond(uint32_t limitKiBs) { return limitKiBs * 1024.0; }

} // namespace

void TransferRates::SetLimits(uint32_t sendKiBs, uint32_t receiveKiBs) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto [bucket, limit] : {std::pair{&send_, sendKiBs}, std::pair{&receive_, receiveKiBs}}) {
        bucket->limitKiBs = Sanitised(limit);
        // A new limit starts with nothing saved up.
        bucket->available = 0;
        // Otherwise the next Reserve would credit the time before the change at the new rate.
        bucket->refilled = std::chrono::steady_clock::now();
    }
}

uint32_t TransferRates::LimitKiBs(Direction direction) const { return Of(direction).limitKiBs; }

std::chrono::nanoseconds TransferRates::Reserve(Direction direction, size_t bytes) {
    Bucket& bucket = Of(direction);
    if (bucket.limitKiBs == 0) return std::chrono::nanoseconds(0);
    std::lock_guard<std::mutex> guard(lock_);
    const double rate = BytesPerSecond(bucket.limitKiBs);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - bucket.refilled).count();
    bucket.refilled = now;
    // At 100 KiB/s the rate is 102,400 bytes a second and at most 25,600 are saved up. Reserving
    // 51,200 from a full bucket leaves -25,600, a wait of 0.25 seconds.
    bucket.available = std::min(bucket.available + elapsed * rate, rate * kBurstSeconds);
    bucket.available -= static_cast<double>(bytes);
    if (bucket.available >= 0) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(-bucket.available / rate));
}

size_t TransferRates::PieceSize(Direction direction) const {
    const double piece = BytesPerSecond(Of(direction).limitKiBs) * kPieceSeconds;
    // At 1000 KiB/s a piece is 51,200 bytes; from 5120 KiB/s on it stays at 256 KiB. Without a
    // limit the product is 0, which gives the smallest piece, not the largest.
    return std::clamp(static_cast<size_t>(piece), kSmallestPiece, kLargestPiece);
}

TransferRates::Bucket& TransferRates::Of(Direction direction) {
    return direction == Direction::Send ? send_ : receive_;
}

const TransferRates::Bucket& TransferRates::Of(Direction direction) const {
    return direction == Direction::Send ? send_ : receive_;
}

} // namespace tesra
