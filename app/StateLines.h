#pragma once

#include "app/StatusRecord.h"

#include <chrono>
#include <optional>
#include <string>

namespace tesra {

// The headless program's lines for its journal: one on every change of
// state, with the reason, and within one state a new reason at most once a
// minute, so that a service that stays down writes a line a minute, not a
// line a retry. Serving is told once every link is up.
class StateLines {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kRepeat{1};

    struct Line {
        std::string text;
        bool problem = false; // an error line
    };

    // The line `state` calls for now, if any.
    std::optional<Line> Next(const ProgramState& state, Clock::time_point now);

private:
    std::string lastState_;
    std::string lastText_;
    Clock::time_point lastTime_{};
};

} // namespace tesra
