#include "api/Updater.h"

#include "api/RequestCurrentVersion.h"
#include "api/RequestDownload.h"
#include "app/Config.h"
#include "app/Logging.h"
#include "app/ProductConstants.h"
#include "files/FolderOperations.h"
#include "files/Hashing.h"
#include "platform/ProcessLauncher.h"

#include <atomic>
#include <mutex>

namespace tesra {

namespace {

std::mutex gUpdaterLock;
std::atomic<bool> gUpdateInProgress{false};

} // namespace

const char* const Updater::kInstallerSwitches[4] = {"/VERYSILENT", "/NORESTART",
                                                    "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"};

void Updater::ResetForTesting() { gUpdateInProgress = false; }

StatusCode Updater::CheckAndInstallUpdate() {
    std::lock_guard<std::mutex> guard(gUpdaterLock);
    if (gUpdateInProgress) {
        return StatusCode::UpdateInProgress;
    }
    std::string url;
    std::string checksum;
    const StatusCode status = IsUpdateNecessary(url, checksum);
    if (status != StatusCode::UpdateIsNecessary) {
        LOG(debug) << StatusCodeName(status);
        gUpdateInProgress = false;
        return status;
    }
    gUpdateInProgress = true;
    std::string path;
    const StatusCode downloaded = DownloadInstaller(url, checksum, path);
    if (downloaded != StatusCode::OK) {
        LOG(error) << StatusCodeName(downloaded);
        gUpdateInProgress = false;
        return downloaded;
    }
    if (!LaunchDetached(path, {std::begin(kInstallerSwitches), std::end(kInstallerSwitches)})) {
        LOG(error) << "FailedToLaunchProcess";
        gUpdateInProgress = false;
        return StatusCode::FailedToLaunchProcess;
    }
    Config::SetApplicationUpdated(true);
    Config::Save();
    return StatusCode::ApplicationRestartNecessary;
}

StatusCode Updater::IsUpdateNecessary(std::string& url, std::string& checksum) {
    RequestCurrentVersion release;
    const StatusCode status = release.Run();
    if (status != StatusCode::OK) {
        LOG(error) << StatusCodeName(status);
        return status;
    }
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
                                      std::string& path) {
    LOG(info) << "Downloading installer from URL: " << url;
    const std::string folder = Config::GetTemporaryPath();
    EnsureFolder(folder);
    RequestDownload download;
    const StatusCode status = download.Run(url, folder, path);
    if (status != StatusCode::OK) {
        LOG(error) << StatusCodeName(status);
        return status;
    }
    std::string digest;
    HashFile(path, digest);
    if (digest != checksum) {
        LOG(error) << "Installer corrupted";
        return StatusCode::UnexpectedHash;
    }
    return StatusCode::OK;
}

} // namespace tesra
