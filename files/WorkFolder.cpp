#include "files/WorkFolder.h"

#include "files/StorageRoot.h"

namespace tesra {

StatusCode OpenWorkFolder(const std::string& storage, const std::string& folder,
                          FileDescriptor& out) {
    const StorageRoot root(storage);
    std::string relative;
    if (root.Relative(folder, relative)) {
        // A storage folder that has gone is not made again here.
        return root.IsOpen() ? root.OpenWorkFolder(relative, out)
                             : StatusCode::FailedToCreateDirectory;
    }
    return StatusCode::InvalidPath; // working folders live in the storage folder
}

} // namespace tesra
