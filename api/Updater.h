#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// The self-update: when the service announces another release, download
// its installer, check its digest, start it and let the program end.
class Updater {
public:
    Updater() = delete;

    // OK (nothing to do), ApplicationRestartNecessary (installer started),
    // UpdateInProgress, or the failure. Callers take turns.
    static StatusCode CheckAndInstallUpdate();
    static StatusCode IsUpdateNecessary(std::string& url, std::string& checksum);
    static StatusCode DownloadInstaller(const std::string& url, const std::string& checksum,
                                        std::string& path);

    // Test seam: forgets a started update. The program never calls it.
    static void ResetForTesting();

    // The switches the installer is started with.
    static const char* const kInstallerSwitches[4];
};

} // namespace tesra
