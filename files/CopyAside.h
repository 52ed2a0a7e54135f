#pragma once

#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <string>

namespace tesra {

// Writes the whole of the open regular file `source` into a new file with a
// hidden name (HiddenIncompleteName) in `folder`, created exclusively and
// never through a link: `aside` receives the name and `written` the new
// file, still open and not yet flushed, so that the caller can flush many at
// once before it publishes them. Nothing is left behind on failure. Refused
// when the copy would take the volume into the reserve uploads keep free.
// The caller notes the folder in its journal first (NoteIncomplete).
StatusCode CopyAside(int source, int folder, std::string& aside, FileDescriptor& written);

} // namespace tesra
