#pragma once

#include <string>

namespace tesra {

// Whether a path may be the storage folder: absolute, free of control
// characters (a zero character included), and not the root of the file
// system in any spelling ("/", "//", "/tmp/.."). Anything else is refused
// as a folder that cannot be made.
bool IsAcceptableStorageFolder(const std::string& path);

} // namespace tesra
