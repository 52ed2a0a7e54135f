#pragma once

#include "files/StorageRoot.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Where Copy and Move put `name` when told to go to `destination`: into
// the folder of that name when there is one (a link to a folder beneath
// the root included), else onto that name itself, its missing folders
// made. `to` is the folder held open and the name in it; `intoFolder` says
// which of the two it is. A place outside the root answers
// DestinationOutsideAllowedDirectory; any other failure `failure`. Both
// requests go through this one check.
StatusCode ResolveTransferDestination(const StorageRoot& root, const std::string& destination,
                                      const std::string& name, StatusCode failure, EntryAt& to,
                                      bool& intoFolder);

} // namespace tesra
