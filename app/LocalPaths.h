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

} // namespace tesra
