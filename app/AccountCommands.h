#pragma once

#include <ostream>
#include <string>

namespace tesra {

// Signing in and out from the command line, for machines without a
// desktop. Both refuse while the program runs (it holds the configuration)
// and return the process's exit code: 0 on success, 1 otherwise with the
// reason (a status name and a sentence) on `err`.

struct SignInChoices {
    std::string email;  // empty: the stored one, else asked on the terminal
    std::string folder; // empty: the stored one, else the default folder
};

// Asks for the password (on the terminal without echo, or one line of
// standard input), signs in, checks or creates the folder and stores the
// configuration as the sign-in window does.
int SignInFromCommandLine(const SignInChoices& choices, std::ostream& out, std::ostream& err);

// Unlinks the storage from the account and resets the configuration.
int SignOutFromCommandLine(std::ostream& out, std::ostream& err);

} // namespace tesra
