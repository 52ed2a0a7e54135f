/*
 * Times callables on a steady clock and reduces the samples to a median and a best. Both entry
 * points run warm-ups first, then the measured runs, and the first failure abandons everything and
 * returns a default result whose ok is false.
 */
#include "bench/relay/Timing.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tesra::bench {

namespace {

bool TimeOnce(const std::function<bool()>& work, const std::function<void()>& settle,
              std::vector<double>& seconds) {
    if (settle) settle();
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return false;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds.push_back(took.count());
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. An even count gives the upper middle one: 1, 2, 3, 4 yields 3.
    // Sorting a copy leaves the caller's samples in run order.
    return values[values.size() / 2];
}

Timing Summary(const std::vector<double>& seconds) {
    Timing timing;
    if (seconds.empty()) return timing;
    timing.median = Median(seconds);
    timing.best = *std::min_element(seconds.begin(), seconds.end());
    timing.ok = true;
    return timing;
}

} // namespace

Timing Measure(int warmups, int runs, const std::function<bool()>& work,
               const std::function<void()>& settle) {
    for (int i = 0; i < warmups; ++i) {
        if (settle) settle();
        if (!work()) return {};
    }
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        if (!TimeOnce(work, settle, seconds)) return {};
    }
    return Summary(seconds);
}

TimingPair MeasureByTurns(int warmups, int runs, const std::function<bool()>& first,
                          const std::function<bool()>& second,
                          const std::function<void()>& settle) {
    std::vector<double> firstSeconds;
    std::vector<double> secondSeconds;
    const auto turn = [&](int index) {
        // Even turns start with first, odd ones with second. Each work always fills its own
        // vector, and a failure in the leading one skips the other.
        const bool firstLeads = index % 2 == 0;
        return firstLeads ? TimeOnce(first, settle, firstSeconds) &&
                                TimeOnce(second, settle, secondSeconds)
                          : TimeOnce(second, settle, secondSeconds) &&
                                TimeOnce(first, settle, firstSeconds);
    };
    for (int i = 0; i < warmups; ++i) {
        if (!turn(i)) return {};
    }
    // Warm-up turns also go through TimeOnce, so their samples must be dropped before measuring.
    firstSeconds.clear();
    secondSeconds.clear();
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        if (!turn(i)) return {};
        // Both back() values come from this turn, whichever ran first; 2 seconds against 3 gives
        // 1.5.
        ratios.push_back(secondSeconds.back() / firstSeconds.back());
    }
    return {Summary(firstSeconds), Summary(secondSeconds), ratios.empty() ? 0 : Median(ratios)};
}

} // namespace tesra::bench
