#pragma once

#include <string>

namespace tesra {

// Why a path may not be the storage folder, in plain words; empty when it
// may. It must be absolute, free of control characters (a zero character
// included), and neither the root of the file system in any spelling
// ("/", "//", "/tmp/..") nor a folder that holds the home folder `home`
// (other users' folders would be served with it).
std::string StorageFolderRefusal(const std::string& path, const std::string& home);

// The same, for the current user's home folder (its standard location).
bool IsAcceptableStorageFolder(const std::string& path);

} // namespace tesra
