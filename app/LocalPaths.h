#pragma once

#include <string>

namespace tesra {

// Per-user locations from the toolkit's standard paths (XDG on Linux).
std::string GetApplicationDataFolder();
std::string GetDocumentsFolder();
std::string GetHomeFolder();

// Paths built from them.
std::string GetConfigFilePath();
std::string GetLogsFolder();
std::string GetDefaultStorageFolder();

// The program's places inside a storage folder, named only: whoever needs
// one makes it (a storage folder that has gone must not be made again).
std::string StorageWorkFolder(const std::string& storage);
std::string StorageTemporaryFolder(const std::string& storage);
std::string StorageThumbnailsFolder(const std::string& storage);

} // namespace tesra
