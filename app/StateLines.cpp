/*
 * Decides which changes of the program's state deserve a journal line, remembering only the last
 * line given out.
 */
#include "app/StateLines.h"

#include "app/Health.h"

namespace tesra {

std::optional<StateLines::Line> StateLines::Next(const ProgramState& state, Clock::time_point now) {
    const bool serving = state.state == HealthStateName(HealthState::Serving);
    // Serving with links still coming up says nothing new yet.
    if (serving && !IsServingFully(state)) return std::nullopt;
    const std::string text =
        serving ? "Serving " + state.folder + " (" + LinksSummary(state) + ")" : state.headline;
    const bool newState = state.state != lastState_;
    // A reason that changes 20 seconds after the last line is dropped without being remembered, so
    // it still counts as new once the minute is over.
    const bool newReason = text != lastText_ && now - lastTime_ >= kRepeat;
    if (!newState && !newReason) return std::nullopt;
    lastState_ = state.state;
    lastText_ = text;
    lastTime_ = now;
    return Line{text, IsProblem(HealthStateFromName(state.state))};
}

} // namespace tesra
