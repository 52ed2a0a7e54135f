#pragma once

#include "app/StatusRecord.h"

#include <optional>
#include <string>

namespace tesra {

// What the tray shows of the program's state (the status reporter's
// ProgramState), apart from the toolkit that shows it.

// The icon's picture, a resource path: serving, busy (requests being
// served), a problem (reconnecting, the storage folder), signed out or not
// up yet.
std::string TrayPicture(const ProgramState& state);

// The tool tip: the program, the account, the folder, the state in plain
// words, and what is being served.
std::string TrayToolTip(const ProgramState& state, const std::string& version);

// A balloon, when the state changes from `before` to `now` into a problem
// (or from one problem to the other) or out of one into serving.
struct Balloon {
    std::string text;
    bool warning = false;
};
std::optional<Balloon> BalloonFor(const ProgramState& before, const ProgramState& now);

// How long a balloon stays: long enough to be read.
constexpr int kBalloonMilliseconds = 8000;

} // namespace tesra
