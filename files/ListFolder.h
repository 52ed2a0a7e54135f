#pragma once

#include "files/Listing.h"
#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Lists a resolved folder (one level or the whole tree). Excluded names and
// links to folders are skipped and never entered; entries that cannot be
// described, do not match the filter (case-insensitively) or cannot be
// entered are left out. An unreadable subfolder does not end a recursive
// walk.
StatusCode ListFolder(const std::string& folder, const StorageRoot& root, Listing& entries,
                      bool recursive, const std::string& filter);

} // namespace tesra
