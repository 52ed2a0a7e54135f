#include "bench/relay/Timing.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tesra::bench {

namespace {

bool TimeOnce(const std::function<bool()>& work, std::vector<double>& seconds) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return false;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds.push_back(took.count());
    return true;
}

Timing Summary(std::vector<double> seconds) {
    Timing timing;
    if (seconds.empty()) return timing;
    std::sort(seconds.begin(), seconds.end());
    timing.median = seconds[seconds.size() / 2];
    timing.best = seconds.front();
    timing.ok = true;
    return timing;
}

} // namespace

Timing Measure(int warmups, int runs, const std::function<bool()>& work) {
    for (int i = 0; i < warmups; ++i) {
        if (!work()) return {};
    }
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        if (!TimeOnce(work, seconds)) return {};
    }
    return Summary(seconds);
}

TimingPair MeasureByTurns(int warmups, int runs, const std::function<bool()>& first,
                          const std::function<bool()>& second) {
    for (int i = 0; i < warmups; ++i) {
        if (!first() || !second()) return {};
    }
    std::vector<double> firstSeconds;
    std::vector<double> secondSeconds;
    for (int i = 0; i < runs; ++i) {
        if (!TimeOnce(first, firstSeconds) || !TimeOnce(second, secondSeconds)) return {};
    }
    return {Summary(firstSeconds), Summary(secondSeconds)};
}

} // namespace tesra::bench
