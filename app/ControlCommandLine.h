#pragma once

#include <ostream>
#include <string>

namespace tesra {

// The command-line side of the control commands (ControlCommands): sends
// one to the running program and prints its answer, as lines for a person
// or (with `json`) as the answer itself. Exit codes: 0 done, 1 refused or
// failed (the reason on `err`), 3 no program running, like --status.
int RunControlCommand(const std::string& command, bool json, std::ostream& out, std::ostream& err);

} // namespace tesra
