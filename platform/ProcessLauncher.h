#pragma once

#include <string>
#include <vector>

namespace tesra {

// Starts a program without waiting for it: the executable and its
// arguments go to the system separately (no shell), and it inherits no
// descriptor but standard input, output and error. The owner's execute bit
// is set on the file first. False when it could not be started.
bool LaunchDetached(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace tesra
