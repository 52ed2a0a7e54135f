#pragma once

#include "files/OperationJournal.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Moves the file `name` of `from` to `toName` in `to`. An existing
// destination is ObjectAlreadyExists without overwrite; with overwrite it is
// replaced in one rename (a folder there is set aside first and removed once
// the file is in place). Across volumes the file is copied beside the
// destination and the original removed only once the copy is in place
// (MoveAcrossVolumes). What either way hides meanwhile is noted in `journal`
// first: a failure, or a kill, at any step loses neither the source nor the
// old destination.
StatusCode MoveFileAt(OperationJournal& journal, int from, const std::string& name, int to,
                      const std::string& toName, bool overwrite);

// A file onto a name or into an existing folder; a folder onto a free name
// (one rename, refused when the name is taken) or into an existing folder
// (merge: its entries moved in). Paths are relative to the root. The
// folders changed are flushed to disk before it returns.
StatusCode MoveWithin(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite);

// The same for absolute paths anywhere (the program's own files), with no
// intent record.
StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite);
StatusCode RenameFolder(const std::string& source, const std::string& destination);
StatusCode MergeFolder(const std::string& source, const std::string& destination, bool overwrite);
StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite);

} // namespace tesra
