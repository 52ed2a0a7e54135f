#pragma once

#include "files/ObjectInfo.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <map>
#include <string>

namespace tesra {

// A listing keyed by storage path, so that it comes out in byte order.
using Listing = std::map<std::string, ObjectInfo>;

// Lists a resolved folder (one level or the whole tree). Excluded names and
// links to folders are skipped and never entered; entries that cannot be
// described, do not match the filter (case-insensitively) or cannot be
// entered are left out. An unreadable subfolder does not end a recursive
// walk.
StatusCode ListFolder(const std::string& folder, const StorageRoot& root, Listing& entries,
                      bool recursive, const std::string& filter);

} // namespace tesra
