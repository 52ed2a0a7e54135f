#pragma once

#include <string>
#include <vector>

namespace tesra {

// Starts a program without waiting for it: the executable and its
// arguments go to the system separately (no shell), and it inherits no
// descriptor but standard input, output and error. The owner's execute bit
// is set on the file first. False when it could not be started.
bool LaunchDetached(const std::string& executable, const std::vector<std::string>& arguments);

// Starts the program open as `executable` (read, with its execute bits
// set) without looking it up again by name: it is the very file that was
// checked. It runs as /proc/self/fd/3, with that descriptor as its only
// one beside standard input, output and error (a script's interpreter
// reads itself through it). False when it could not be started.
bool LaunchDetachedFromDescriptor(int executable, const std::vector<std::string>& arguments);

} // namespace tesra
