#pragma once

#include "link/StatusCode.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace tesra {

// Operations on one entry of a folder held open: they act on the entry
// itself and never look a path up again.

// The names in an open folder ("." and ".." left out); false when it cannot
// be read.
bool ReadNamesAt(int folder, std::vector<std::string>& names);

// The entry's own status (a link's, not its target's).
bool OwnStatusAt(int folder, const std::string& name, struct stat& out);
bool IsPresentAt(int folder, const std::string& name);

// Removes a file, a link (never its target) or a whole folder tree, which is
// walked through descriptors; OK when nothing is there.
StatusCode RemoveEntryAt(int folder, const std::string& name);

} // namespace tesra
