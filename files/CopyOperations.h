#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Copies one file; never writes through a link at the destination (with
// overwrite the link itself is replaced).
StatusCode CopyFileTo(const std::string& source, const std::string& destination, bool overwrite);

// Copies a folder tree into `destination` (created when missing). The first
// failure ends the walk; what was copied stays.
StatusCode CopyFolder(const std::string& source, const std::string& destination, bool overwrite);

// A file or folder onto a free name, or into an existing folder under its
// own name. A folder is never copied into its own subtree.
StatusCode CopyObject(const std::string& source, const std::string& destination, bool overwrite);

// CopyObject confined to a root folder: links met in the source tree that
// lead outside `root` are not followed, and nothing is written through a
// destination folder that resolves outside it.
StatusCode CopyObjectConfined(const std::string& source, const std::string& destination,
                              bool overwrite, const std::string& root);

} // namespace tesra
