/*
 * Turns a ProgramState into the tray's icon, tool tip and balloon text, keeping no state of its
 * own. The state arrives as a name, and StateOf turns it back into a HealthState for each
 * decision. BalloonFor works on the step between two states, so its caller has to keep the earlier
 * one.
 */
#include "app/TrayView.h"

#include "app/Health.h"

namespace tesra {

namespace {

HealthState StateOf(const ProgramState& state) { return HealthStateFromName(state.state); }

} // namespace

std::string TrayPicture(const ProgramState& state) {
    switch (StateOf(state)) {
    case HealthState::Serving:
        return state.requestsInProgress > 0 ? ":/gui/images/TrayBusy.png"
                                            : ":/gui/images/TrayServing.png";
    case HealthState::Reconnecting:
    case HealthState::StorageProblem: return ":/gui/images/TrayProblem.png";
    case HealthState::Paused: return ":/gui/images/TrayPaused.png";
    case HealthState::SignedOut:
    case HealthState::SigningIn: break;
    }
    return ":/gui/images/TraySignedOut.png";
}

std::string TrayToolTip(const ProgramState& state, const std::string& version) {
    std::string text = version + "\n";
    if (!state.account.empty()) text += state.account + "\n" + state.folder + "\n";
    text += state.headline;
    if (StateOf(state) == HealthState::Serving) {
        text += " (" + LinksSummary(state) + ")";
        if (!state.transfers.empty()) {
            text += "\n" + state.transfers;
            // `transfers` was just appended, so the difference of the sizes is the index of its
            // first letter: 40 characters ending in 12 of transfers give index 28. That letter is
            // made a capital, since it now starts a line.
            text.at(text.size() - state.transfers.size()) =
                static_cast<char>(std::toupper(static_cast<unsigned char>(state.transfers[0])));
        } else if (state.requestsInProgress > 0) {
            text += "\n" + std::to_string(state.requestsInProgress) +
                    (state.requestsInProgress == 1 ? " request" : " requests") + " being served";
        }
    }
    return text;
}

std::optional<Balloon> BalloonFor(const ProgramState& before, const ProgramState& now) {
    const bool wasProblem = IsProblem(StateOf(before));
    const bool isProblem = IsProblem(StateOf(now));
    // Compares the states, not the headlines: a problem that merely changes its wording raises no
    // second balloon.
    if (isProblem && StateOf(now) != StateOf(before)) {
        return Balloon{now.headline, true};
    }
    // Leaving a problem for another state, such as Paused, shows nothing.
    if (wasProblem && StateOf(now) == HealthState::Serving) {
        return Balloon{"Serving again: " + now.folder, false};
    }
    return std::nullopt;
}

} // namespace tesra
