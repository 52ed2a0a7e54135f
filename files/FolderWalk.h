#pragma once

#include <string>
#include <vector>

namespace tesra {

// The names of a folder's own entries, read in full before the caller
// changes the folder. False when the folder cannot be opened or read.
bool ReadFolderEntries(const std::string& folder, std::vector<std::string>& names);

// The path of an entry inside a folder.
std::string ChildPath(const std::string& folder, const std::string& name);

} // namespace tesra
