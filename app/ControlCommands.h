#pragma once

#include <string>

namespace tesra {

class ServiceRunner;

// The commands the running program answers for its own user on its
// control socket, one line each: "shares", "activity", "revoke-share ID",
// "revoke-all-shares", "pause", "resume". Each answer is one JSON object
// with a "status" ("OK", or what went wrong with a "description").

// Where the control socket of this user's program is.
std::string ControlSocketPath();

std::string AnswerControlCommand(const std::string& command, ServiceRunner& runner);

} // namespace tesra
