#pragma once

#include "files/ListFolder.h"
#include "files/ObjectInfo.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// The only way handlers change the tree: each checks that its paths stay
// inside the root folder (sources resolved canonically, destinations by
// their nearest existing ancestor) before the primitive runs.

StatusCode ListInRoot(const std::string& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries);
StatusCode FillObjectInfoInRoot(const std::string& root, const std::string& path, ObjectInfo& info);
StatusCode CreateFolderInRoot(const std::string& root, const std::string& path);
StatusCode RemoveInRoot(const std::string& root, const std::string& path);
StatusCode CopyInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite);
StatusCode MoveInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite);

} // namespace tesra
