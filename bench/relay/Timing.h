#pragma once

#include <functional>

namespace tesra::bench {

struct Timing {
    double median = 0; // seconds
    double best = 0;
    bool ok = false;
};

// Runs `work` `warmups` times unmeasured, then `runs` times; the median and
// best of the measured runs. Not ok when any run failed. `settle`, when
// given, runs untimed before every run.
Timing Measure(int warmups, int runs, const std::function<bool()>& work,
               const std::function<void()>& settle = {});

// Runs `first` and `second` by turns (warm-ups too), the one that goes
// first changing from turn to turn, so that a change in the machine's load
// during the case falls on both alike and neither always follows the other.
// `settle`, when given, runs untimed before every run.
struct TimingPair {
    Timing first;
    Timing second;
    // The median over the turns of the second's time divided by the
    // first's: each turn's two runs met much the same machine.
    double ratio = 0;
};
TimingPair MeasureByTurns(int warmups, int runs, const std::function<bool()>& first,
                          const std::function<bool()>& second,
                          const std::function<void()>& settle = {});

} // namespace tesra::bench
