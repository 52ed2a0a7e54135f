#pragma once

#include <functional>

namespace tesra::bench {

struct Timing {
    double median = 0; // seconds
    double best = 0;
    bool ok = false;
};

// Runs `work` `warmups` times unmeasured, then `runs` times; the median and
// best of the measured runs. Not ok when any run failed.
Timing Measure(int warmups, int runs, const std::function<bool()>& work);

// Runs `first` and `second` by turns (warm-ups too), so that a change in the
// machine's load during the case falls on both alike.
struct TimingPair {
    Timing first;
    Timing second;
};
TimingPair MeasureByTurns(int warmups, int runs, const std::function<bool()>& first,
                          const std::function<bool()>& second);

} // namespace tesra::bench
