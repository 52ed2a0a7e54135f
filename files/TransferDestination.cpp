/*
 * Tries the destination as an existing folder first and falls back to its parent, leaving the
 * caller an open folder and a name to act on.
 */
#include "files/TransferDestination.h"

#include <fcntl.h>

namespace tesra {

StatusCode ResolveTransferDestination(const StorageRoot& root, const std::string& destination,
                                      const std::string& name, StatusCode failure, EntryAt& to,
                                      bool& intoFolder) {
    intoFolder = root.Open(destination, O_PATH | O_DIRECTORY, to.folder) == StatusCode::OK;
    if (intoFolder) {
        to.name = name;
        return root.CheckEntry(to.folder.Get(), to.name) == StatusCode::OK
                   ? StatusCode::OK
                   : StatusCode::DestinationOutsideAllowedDirectory;
    }
    // Reached for a missing name and for an existing file alike. OpenParent fills in both folder
    // and name again.
    const StatusCode status = root.OpenParent(destination, true, to);
    if (status == StatusCode::OutsideAllowedDirectory) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    return status == StatusCode::OK ? StatusCode::OK : failure;
}

} // namespace tesra
