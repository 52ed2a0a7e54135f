#pragma once

#include <string>

namespace tesra {

// Whether another instance of the program already runs for this user. The
// first caller takes an exclusive lock named after `name` in the user's
// runtime folder and holds it until the process ends.
bool IsAnotherInstanceRunning(const std::string& name, const std::string& fallbackFolder);

} // namespace tesra
