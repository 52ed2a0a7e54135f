#pragma once

#include "files/OperationJournal.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Copies the open regular file `source` to `name` in `folder`: copied aside
// and renamed into place once whole and on disk (CopyBatch), so a failed
// copy (a full disk) leaves neither a partial file nor a damaged older one,
// and a kill leaves only a hidden file in the making that `journal` names. A
// link at the destination is replaced itself (with overwrite), never
// written through.
StatusCode CopyFileAt(OperationJournal& journal, int source, int folder, const std::string& name,
                      bool overwrite);

// A file or folder tree, given by paths relative to the root, onto a free
// name or into an existing folder under its own name. Links met in the
// source tree are followed only while they stay beneath the root; a folder
// is never copied into its own subtree. Every folder written is flushed
// before it returns.
StatusCode CopyWithin(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite);

// The same for absolute paths anywhere (the program's own files), with no
// intent record.
StatusCode CopyFileTo(const std::string& source, const std::string& destination, bool overwrite);
StatusCode CopyFolder(const std::string& source, const std::string& destination, bool overwrite);
StatusCode CopyObject(const std::string& source, const std::string& destination, bool overwrite);

} // namespace tesra
