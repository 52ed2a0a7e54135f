#include "platform/NewFileMode.h"

#include <fstream>
#include <string>

namespace tesra {

namespace {

constexpr mode_t kUsualUmask = 022;

// The umask as the kernel reports it; umask(2) would have to change it to
// read it, which other threads could see.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return kUsualUmask;
}

} // namespace

mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

} // namespace tesra
