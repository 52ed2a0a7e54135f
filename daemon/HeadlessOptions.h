#pragma once

#include "app/AccountCommands.h"
#include "app/NetworkSettings.h"

#include <ostream>

namespace tesra {

// What the headless program's command line asks for.
struct HeadlessOptions {
    enum class Action { Serve, Help, SignIn, SignOut, Status, Version };
    Action action = Action::Serve;
    SignInChoices signIn;
    bool json = false;
    // Kept in the configuration before serving or signing in.
    NetworkChoices network;
};

// Reads the command line; false (with the reason and the options on `err`)
// when it cannot be read or asks for two things at once.
bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::ostream& err);

// Blanks out the value of --proxy in the process's own arguments, which
// any user of the machine can read while the program runs: it may carry
// the proxy's password.
void HideProxyArgument(int argc, char** argv);

// The options, as --help prints them.
void PrintHeadlessHelp(std::ostream& out);

} // namespace tesra
