#include "platform/HelperPath.h"

#include <unistd.h>

namespace tesra {

std::string HelperProgramPath(const std::string& name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        beside = beside.substr(0, beside.rfind('/') + 1) + name;
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return std::string(BRUMET_HELPER_DIR "/") + name;
}

} // namespace tesra
