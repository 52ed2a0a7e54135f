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
    // A working folder set apart from the storage folder.
    const StorageRoot whole = StorageRoot::Whole();
    if (!whole.Relative(folder, relative)) return StatusCode::InvalidPath;
    return whole.OpenWorkFolder(relative, out);
}

} // namespace tesra
