#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Creates the folder with every missing ancestor; OK when a folder is
// already there, DifferentObjectWithTheSameNameExists when something else is.
StatusCode EnsureFolder(const std::string& path);

// The same for a folder only its owner may enter: every folder it makes is
// 0700, whatever the umask. An existing folder keeps its mode.
StatusCode EnsurePrivateFolder(const std::string& path);

// Removes a file, a link (not its target) or a whole folder tree; OK when
// nothing is there.
StatusCode RemoveObject(const std::string& path);

} // namespace tesra
