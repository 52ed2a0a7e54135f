#pragma once

#include <functional>
#include <string>

namespace tesra {

// The start of a log file's name: the program's name and, when an account
// is stored, "_" and its address, made safe for a file name and kept short
// enough that the whole name fits a folder.
std::string LogFileStem(const std::string& email);

// Creates the logs folder and the pattern from the configuration, reports a
// folder that cannot be created through `showError`, then InitLogging.
void SetupLogs(const std::function<void(const std::string&)>& showError);

} // namespace tesra
