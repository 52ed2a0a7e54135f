/*
 * Judges a process by its /proc stat line: none means gone, state Z a zombie.
 */
#include "tests/support/Processes.h"

#include <fstream>
#include <string>

namespace tesra::test {

bool HasEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    return !std::getline(in, stat) || stat.find(") Z ") != std::string::npos;
}

} // namespace tesra::test
