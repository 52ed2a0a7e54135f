#pragma once

#include "platform/FileDescriptor.h"

#include <string>

namespace tesra {

// Opens a folder of the user's own outside the storage folder (a cache),
// making it and its missing ancestors with mode 0700. Refused (false) when
// the folder itself is a link or belongs to another user; it is left at
// mode 0700 whatever it was.
bool OpenPrivateFolder(const std::string& path, FileDescriptor& out);

} // namespace tesra
