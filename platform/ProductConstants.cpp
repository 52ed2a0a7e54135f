/*
 * Holds the fixed names, version and endpoints that the rest of the program asks for, with the
 * service host taken from a build setting.
 */
#include "platform/ProductConstants.h"

#include "platform/BuildSettings.h"

namespace tesra {

const char* const kApplicationFolderName = ".brumet";
const char* const kDatabaseFileName = "brumet.db";
const char* const kTemporaryFolderName = "tmp";
const char* const kThumbnailsFolderName = "thumbnails";
const char* const kLogsFolderName = "logs";
const char* const kConfigFileName = "config.json";

// Log clean-up recognises files by this prefix; those written under a different name are neither
// counted nor removed.
std::string GetApplicationName() { return "Brumet"; }
std::string GetProductName() { return "Brumet"; }
std::string GetModuleName() { return "brumet"; }
std::string GetVersion() { return "1.3.442.0"; }

std::string GetVersionDescription() {
    static const std::string description = GetProductName() + " " + GetVersion();
    return description;
}

// Fixed text, not detected from the running system.
std::string GetReleaseOS() { return "windows"; }
std::string GetCpuArchitecture() { return "x64"; }

std::string GetApiHostName() { return BRUMET_SERVICE_HOST; }
std::string GetApiPortText() { return "30303"; }
std::string GetRelayHostName() { return BRUMET_SERVICE_HOST; }
std::string GetRelayPortText() { return "30603"; }

// The comparison is exact: "Internal" gives "public".
std::string ReleaseModeFor(const std::string& stored) {
    return stored == "internal" ? "internal" : "public";
}

} // namespace tesra
