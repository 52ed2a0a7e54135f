#pragma once

#include <string>
#include <vector>

namespace tesra {

// Starts a program without waiting for it: the program open as
// `executable` (read, with its execute bits set), not looked up again by
// name, so it is the very file that was checked. It runs as
// /proc/self/fd/3, with that descriptor as its only one beside standard
// input, output and error (a script's interpreter reads itself through
// it). False when it could not be started.
bool LaunchDetachedFromDescriptor(int executable, const std::vector<std::string>& arguments);

} // namespace tesra
