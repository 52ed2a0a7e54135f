/*
 * Brings the program to the release the service names: asks for the current version, fetches that
 * release's installer, checks it through one open descriptor and starts it detached.
 * CheckAndInstallUpdate() leads through these steps under a lock taken without waiting, so a
 * second caller is turned away at once. A failure is remembered with its announced name and a
 * retry time, while a successful start leaves the in-progress flag set. The two public steps,
 * IsUpdateNecessary() and DownloadInstaller(), take no lock themselves.
 */
#include "api/Updater.h"

#include "api/ApiAccount.h"
#include "api/RequestCurrentVersion.h"
#include "api/RequestDownload.h"
#include "platform/FileDescriptor.h"
#include "platform/Folders.h"
#include "platform/Hashing.h"
#include "platform/Logging.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProductConstants.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

// Held for the whole check and download, not just for the variables: gFailedVersion and gRetryAt
// are plain objects and may only be touched with it held.
std::mutex gUpdaterLock;
// Stays true after an installer has started, so that later calls don't start a second one while
// this process is still ending.
std::atomic<bool> gUpdateInProgress{false};

// A release whose update failed is not tried again for an hour: until then
// requests that announce it are served as they are.
constexpr auto kRetryAfterFailure = std::chrono::hours(1);
// Empty means no named failure; gRetryAt counts only together with a name here.
std::string gFailedVersion;
std::chrono::steady_clock::time_point gRetryAt;

// What this system can start: an executable of its own, or a script that
// names its interpreter.
bool IsStartable(int fd) {
    unsigned char start[4] = {};
    // Reads at offset 0 without moving the file position. A script needs just two bytes, an ELF
    // file all four, hence the separate checks of n.
    const ssize_t n = ::pread(fd, start, sizeof start, 0);
    return (n == 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') ||
           (n >= 2 && start[0] == '#' && start[1] == '!');
}

// The folder installers are fetched into: the user's own, out of reach of
// share visitors and of other local users.
// Empty when it cannot be made.
std::string UpdatesFolder() {
    const std::string data = TheApiAccount()->DataFolder();
    if (data.empty()) return {};
    const std::string folder = data + "/updates";
    // The chmod also narrows a folder that was there already with wider permissions.
    if (!MakeFolderTree(folder) || ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

StatusCode Attempt(const std::string& url, const std::string& checksum) {
    FileDescriptor installer;
    const StatusCode downloaded = Updater::DownloadInstaller(url, checksum, installer);
    if (downloaded != StatusCode::OK) return downloaded;
    if (!LaunchDetachedFromDescriptor(installer.Get(), {std::begin(Updater::kInstallerSwitches),
                                                        std::end(Updater::kInstallerSwitches)})) {
        return StatusCode::FailedToLaunchProcess;
    }
    return StatusCode::OK;
}

} // namespace

const char* const Updater::kInstallerSwitches[4] = {"/VERYSILENT", "/NORESTART",
                                                    "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"};

void Updater::ResetForTesting() {
    std::lock_guard<std::mutex> guard(gUpdaterLock);
    gUpdateInProgress = false;
    gFailedVersion.clear();
}

StatusCode Updater::CheckAndInstallUpdate(const std::string& announced) {
    // One caller checks and downloads; the others are not held up meanwhile.
    std::unique_lock<std::mutex> guard(gUpdaterLock, std::try_to_lock);
    // The flag needs its own check: the lock is free again once the installer has been started.
    if (!guard.owns_lock() || gUpdateInProgress) {
        return StatusCode::UpdateInProgress;
    }
    // If "2.1" fails at 10:00, calls announcing "2.1" return OK until 11:00, while "2.2" or an
    // empty name goes on to the check. The steady clock keeps the pause independent of changes to
    // the system time.
    if (!announced.empty() && announced == gFailedVersion &&
        std::chrono::steady_clock::now() < gRetryAt) {
        return StatusCode::OK;
    }
    std::string url;
    std::string checksum;
    StatusCode status = IsUpdateNecessary(url, checksum);
    if (status == StatusCode::UpdateIsNecessary) {
        gUpdateInProgress = true;
        status = Attempt(url, checksum);
        // Falls back to false on a failure, which lets a later call try again.
        gUpdateInProgress = status == StatusCode::OK;
        if (status == StatusCode::OK) {
            TheApiAccount()->RememberUpdateStarted();
            return StatusCode::ApplicationRestartNecessary;
        }
    }
    // Reached by a failed version check as well as by a failed download or launch, so each of them
    // begins the pause.
    if (status != StatusCode::OK) {
        LOG(error) << "Update to " << (announced.empty() ? "another release" : announced)
                   << " failed: " << StatusCodeName(status);
        // Keeps the announced name, not the one the service reported, because the test above
        // compares announcements.
        gFailedVersion = announced;
        gRetryAt = std::chrono::steady_clock::now() + kRetryAfterFailure;
    }
    return status;
}

StatusCode Updater::IsUpdateNecessary(std::string& url, std::string& checksum) {
    RequestCurrentVersion release;
    const StatusCode status = release.Run();
    if (status != StatusCode::OK) {
        LOG(error) << StatusCodeName(status);
        return status;
    }
    // Tests for equality, not order: any other name makes an update necessary, and only then are
    // url and checksum written.
    if (release.GetName() == GetVersion()) {
        LOG(debug) << "Versions are equal";
        return StatusCode::OK;
    }
    url = release.GetUrl();
    checksum = release.GetChecksum();
    LOG(info) << "Local version: " << GetVersion() << ", remote version: " << release.GetName();
    return StatusCode::UpdateIsNecessary;
}

StatusCode Updater::DownloadInstaller(const std::string& url, const std::string& checksum,
                                      FileDescriptor& installer) {
    LOG(info) << "Downloading installer from URL: " << url;
    const std::string folder = UpdatesFolder();
    if (folder.empty()) {
        return StatusCode::FailedToCreateDirectory;
    }
    RequestDownload download;
    std::string path;
    const StatusCode status = download.Run(url, folder, path);
    if (status != StatusCode::OK) {
        return status;
    }
    // From here on the file is only reached through this descriptor: what
    // is checked is what starts.
    installer.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string digest;
    // A failed open, which includes a symbolic link at the path because of O_NOFOLLOW, ends in the
    // same status as a failed read.
    if (!installer.IsValid() || !HashDescriptor(installer.Get(), digest)) {
        return StatusCode::FailedToReadFromFile;
    }
    // A plain text comparison: the service must spell the digest exactly as HashDescriptor() does,
    // letter case included.
    if (digest != checksum) {
        LOG(error) << "Installer corrupted";
        return StatusCode::UnexpectedHash;
    }
    // The file becomes executable only after its digest matched, and through the descriptor, so
    // the mode change hits the file that was hashed.
    if (!IsStartable(installer.Get()) || ::fchmod(installer.Get(), 0700) != 0) {
        LOG(error) << "Installer cannot be started on this system";
        return StatusCode::FailedToLaunchProcess;
    }
    return StatusCode::OK;
}

} // namespace tesra
