#pragma once

#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Moves the file `name` of `from` to `toName` in `to`. An existing
// destination is ObjectAlreadyExists without overwrite; with overwrite it is
// replaced in one rename (a folder there is removed first). Across volumes
// the file is copied aside next to the destination, renamed over it, and
// only then is the source removed: a failure at any step leaves both the
// old destination and the source whole.
StatusCode MoveFileAt(int from, const std::string& name, int to, const std::string& toName,
                      bool overwrite);

// A file onto a name or into an existing folder; a folder onto a free name
// (one rename, refused when the name is taken) or into an existing folder
// (merge: its entries moved in). Paths are relative to the root.
StatusCode MoveWithin(const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite);

// The same for absolute paths anywhere (the program's own files).
StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite);
StatusCode RenameFolder(const std::string& source, const std::string& destination);
StatusCode MergeFolder(const std::string& source, const std::string& destination, bool overwrite);
StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite);

} // namespace tesra
