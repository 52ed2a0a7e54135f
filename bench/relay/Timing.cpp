#include "bench/relay/Timing.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tesra::bench {

Timing Measure(int warmups, int runs, const std::function<bool()>& work) {
    Timing timing;
    for (int i = 0; i < warmups; ++i) {
        if (!work()) return timing;
    }
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) return timing;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        seconds.push_back(took.count());
    }
    if (seconds.empty()) return timing;
    std::sort(seconds.begin(), seconds.end());
    timing.median = seconds[seconds.size() / 2];
    timing.best = seconds.front();
    timing.ok = true;
    return timing;
}

} // namespace tesra::bench
