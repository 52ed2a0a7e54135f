#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Moves one file. An existing destination is ObjectAlreadyExists without
// overwrite; with overwrite it is removed first unless it is the source
// itself. Falls back to copy and delete across volumes.
StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite);

// One rename of a folder; an existing destination or another volume fails.
StatusCode RenameFolder(const std::string& source, const std::string& destination);

// Moves the entries of `source` into `destination`: folders by rename,
// files by MoveFileTo. The source folder itself stays, emptied.
StatusCode MergeFolder(const std::string& source, const std::string& destination, bool overwrite);

// A file onto a name or into an existing folder; a folder onto a free name
// (rename) or into an existing folder (merge).
StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite);

} // namespace tesra
