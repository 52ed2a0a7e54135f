#include "platform/HelperPath.h"

#include <unistd.h>

namespace tesra {

namespace {

// Where the packages install helper programs: the desktop program's folder,
// then the headless program's (either package may be installed alone).
const char* const kInstalledHelperFolders[] = {BRUMET_LIBEXEC_DIR "/brumet",
                                               BRUMET_LIBEXEC_DIR "/brumetd"};

bool IsRunnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

} // namespace

std::string HelperProgramPath(const std::string& name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        beside = beside.substr(0, beside.rfind('/') + 1) + name;
        if (IsRunnable(beside)) return beside;
    }
    for (const char* folder : kInstalledHelperFolders) {
        const std::string installed = std::string(folder) + "/" + name;
        if (IsRunnable(installed)) return installed;
    }
    return std::string(kInstalledHelperFolders[0]) + "/" + name;
}

} // namespace tesra
