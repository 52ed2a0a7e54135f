#pragma once

#include <iostream>

namespace tesra {

// The command line: "--help" prints the options, "--unlink_storage"
// detaches this storage from the account, "--status" (alone) reports on the
// running program and ends with its status code. Any argument of the program's own
// means the program does not start; the toolkit's switches ("-platform xcb",
// "-session <id>", ...) are left to the application object. Returns true when the program should
// start; otherwise `exitCode` holds the code to end with.
bool HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err, int& exitCode);

} // namespace tesra
