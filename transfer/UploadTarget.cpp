#include "transfer/UploadTarget.h"

#include "app/Config.h"
#include "files/CopyName.h"
#include "files/FileQueries.h"
#include "files/FolderOperations.h"
#include "files/Hashing.h"
#include "files/MoveOperations.h"
#include "files/StoragePath.h"

namespace tesra {

std::string UploadTemporaryFile(const std::string& requestPath) {
    return JoinPath(Config::GetTemporaryPath(), Sha256Hex(requestPath));
}

StatusCode CheckUploadTarget(const std::string& root, const std::string& target) {
    if (!IsDestinationInside(target, root)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    // "/." and the like name the root too: placing a file there would
    // replace (with overwrite: remove) the whole storage folder.
    if (IsInside(root, target)) {
        return StatusCode::InvalidPath;
    }
    return StatusCode::OK;
}

StatusCode PlaceReceivedFile(const std::string& temporary, std::string& target, bool overwrite) {
    if (Exists(target)) {
        if (overwrite) {
            RemoveObject(target);
        } else {
            target = UniqueCopyName(target);
        }
    }
    return MoveObject(temporary, target, false);
}

} // namespace tesra
