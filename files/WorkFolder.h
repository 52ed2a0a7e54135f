#pragma once

#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <string>

namespace tesra {

// Opens one of the program's working folders (the temporary folder, the
// thumbnails), creating it when missing; each folder from the storage
// folder down is made private to the user (0700). It is reached from the
// storage folder without following any link, so a working folder replaced
// by a link cannot send the program's own files elsewhere.
StatusCode OpenWorkFolder(const std::string& storage, const std::string& folder,
                          FileDescriptor& out);

} // namespace tesra
