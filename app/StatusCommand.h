#pragma once

#include <ostream>

namespace tesra {

// Exit codes of `--status`, as service scripts read them.
enum StatusExit { kStatusAllUp = 0, kStatusDegraded = 1, kStatusNotRunning = 3 };

// The texts of the options that ask for it, in both programs.
extern const char* const kStatusOptionText;
extern const char* const kJsonOptionText;

// Prints whether the program runs for this user and how its links are, in a
// few lines or (with `json`) as one JSON object; returns the exit code.
int ShowProgramStatus(bool json, std::ostream& out);

} // namespace tesra
