#pragma once

#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <string>

namespace tesra {

// The self-update: when the service announces another release, download
// its installer, check its digest, start it and let the program end.
class Updater {
public:
    Updater() = delete;

    // OK (nothing to do), ApplicationRestartNecessary (installer started),
    // UpdateInProgress (also while another caller checks), or the failure. After a failed
    // update the `announced` release is not tried again for an hour: OK.
    static StatusCode CheckAndInstallUpdate(const std::string& announced = "");
    static StatusCode IsUpdateNecessary(std::string& url, std::string& checksum);
    // Fetches the installer into the user's private updates folder and
    // checks it through `installer`, which stays open for the start: its
    // digest, and that this system can start it (FailedToLaunchProcess).
    static StatusCode DownloadInstaller(const std::string& url, const std::string& checksum,
                                        FileDescriptor& installer);

    // Test seam: forgets a started update. The program never calls it.
    static void ResetForTesting();

    // The switches the installer is started with.
    static const char* const kInstallerSwitches[4];
};

} // namespace tesra
