#pragma once

#include "app/AccountCommands.h"
#include "app/NetworkSettings.h"

#include <ostream>

namespace tesra {

// What the headless program's command line asks for.
struct HeadlessOptions {
    enum class Action {
        Serve,
        Help,
        SignIn,
        SignOut,
        Status,
        Version,
        // Commands to the running program (ControlCommands).
        Shares,
        Activity,
        RevokeShare,
        RevokeAllShares,
        Pause,
        Resume,
    };
    Action action = Action::Serve;
    SignInChoices signIn;
    std::string shareId; // with RevokeShare
    bool json = false;
    // Kept in the configuration before serving or signing in.
    NetworkChoices network;
};

// Reads the command line, options spelled out whole; false (with the
// reason and the options on `err`) when it cannot be read or asks for two
// things at once. The values of options that may carry a password (--proxy)
// are blanked in `argv` as they are read: any user of the machine can read
// a process's arguments while it runs.
bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::ostream& err);

// The control command an action sends to the running program; empty for
// the actions that are not commands to it.
std::string ControlCommandOf(const HeadlessOptions& options);

// The options, as --help prints them.
void PrintHeadlessHelp(std::ostream& out);

} // namespace tesra
