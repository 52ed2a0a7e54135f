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
// The thumbnails kept across restarts: in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache) under brumet/thumbnails, never in the
// storage folder.
std::string GetThumbnailCacheFolder();

// The program's places inside a storage folder (its working folder, the
// temporary folder in it, the thumbnails folder in that), named only:
// whoever needs one makes it (a storage folder that has gone must not be
// made again).
std::string GetApplicationFolder(const std::string& storage);
std::string GetTemporaryFolder(const std::string& storage);
std::string GetThumbnailsFolder(const std::string& storage);

} // namespace tesra
