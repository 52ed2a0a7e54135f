#pragma once

#include <string>

namespace tesra {

// The user's runtime folder ($XDG_RUNTIME_DIR), else `fallbackFolder`:
// where the instance lock and the state of the running program live.
std::string RuntimeFolder(const std::string& fallbackFolder);

// Whether another instance of the program already runs for this user. The
// first caller takes an exclusive lock named after `name` in the user's
// runtime folder and holds it until the process ends.
bool IsAnotherInstanceRunning(const std::string& name, const std::string& fallbackFolder);

// Whether some process holds that lock now, without taking it for longer
// than the look (a shared lock, so it never keeps a holder out for good).
bool IsInstanceRunning(const std::string& name, const std::string& fallbackFolder);

} // namespace tesra
