#pragma once

#include "files/KnownHashes.h"
#include "files/ListFolder.h"
#include "files/ObjectInfo.h"
#include "files/OperationJournal.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"
#include "link/StorageContext.h"

#include <string>

namespace tesra {

// The only way handlers reach the tree; a handler's root comes from its
// context (RootOf), with the working folder and the data folder reserved.
// Each names its statuses as the path rules say (sources resolved canonically, destinations by
// their nearest existing ancestor), then acts through the root held open, so a link or a folder
// swapped after the check cannot lead outside it.

StatusCode ListInRoot(const StorageRoot& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries);
StatusCode FillObjectInfoInRoot(const StorageRoot& root, const std::string& path, ObjectInfo& info);
StatusCode CreateFolderInRoot(const StorageRoot& root, const std::string& path);
StatusCode RemoveInRoot(const StorageRoot& root, const std::string& path);
// A copy or move notes in `journal` what it hides while it runs (JournalOf).
StatusCode CopyInRoot(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite);
StatusCode MoveInRoot(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite);
// The SHA-256 of a regular file, in upper-case hexadecimal. With `known`,
// a file hashed before in the same request is not read again.
StatusCode HashInRoot(const StorageRoot& root, const std::string& path, std::string& hash,
                      KnownHashes* known = nullptr);
// Opens an existing regular file for reading; `resolved`, when given,
// receives the path it resolved to.
StatusCode OpenFileInRoot(const StorageRoot& root, const std::string& path, FileDescriptor& file,
                          std::string* resolved = nullptr);
// For a copy or move without overwrite: an existing destination gives way to
// the first free "copy (N)" name beside it, looked up beneath the root.
void FreeCopyDestination(const StorageRoot& root, std::string& destination);

// The standard resolution, then the reserved folder refused: the resolved
// path of an object a request may reach.
StatusCode ResolveInRoot(const StorageRoot& root, const std::string& path, std::string& resolved);

// The root of a request, with the program's working folder reserved.
StorageRoot RootOf(const StorageContext& context);
// The intent record of one operation of a request, kept in the working
// folder, where start-up recovery finds it (RecoverInterruptedOperations).
OperationJournal JournalOf(const StorageContext& context);

// Describes the object at `path` (already checked) as it is found beneath
// the root: the reply never shows what a link leading out points to.
StatusCode DescribeInRoot(const StorageRoot& root, const std::string& path, ObjectInfo& info);

} // namespace tesra
