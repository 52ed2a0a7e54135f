#pragma once

#include "files/ListFolder.h"
#include "files/ObjectInfo.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// The only way handlers reach the tree. Each names its statuses as the
// path rules say (sources resolved canonically, destinations by their
// nearest existing ancestor), then acts through the root held open, so a
// link or a folder swapped after the check cannot lead outside it.

StatusCode ListInRoot(const std::string& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries);
StatusCode FillObjectInfoInRoot(const std::string& root, const std::string& path, ObjectInfo& info);
StatusCode CreateFolderInRoot(const std::string& root, const std::string& path);
StatusCode RemoveInRoot(const std::string& root, const std::string& path);
StatusCode CopyInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite);
StatusCode MoveInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite);
// The SHA-256 of a regular file, in upper-case hexadecimal.
StatusCode HashInRoot(const std::string& root, const std::string& path, std::string& hash);
// Opens an existing regular file for reading.
StatusCode OpenFileInRoot(const std::string& root, const std::string& path, FileDescriptor& file);

// Describes the object at `path` (already checked) as it is found beneath
// the root: the reply never shows what a link leading out points to.
StatusCode DescribeInRoot(const StorageRoot& root, const std::string& path, ObjectInfo& info);

} // namespace tesra
