#pragma once

#include <string>

namespace tesra {

// Whether standard input is a terminal (a person types) rather than a file
// or a pipe (a script).
bool IsTerminalInput();

// Reads one line from standard input, without its line end. On a terminal
// the prompt is written to standard error first and, for a secret, what is
// typed is not shown (the terminal is restored even when the program is
// interrupted). False at the end of input, on a read error, or for a line
// longer than 4 KiB.
bool ReadInputLine(const std::string& prompt, bool secret, std::string& line);

} // namespace tesra
