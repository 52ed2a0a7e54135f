#include "files/WorkFolder.h"

#include "files/StorageRoot.h"

namespace tesra {

StatusCode OpenWorkFolder(const std::string& storage, const std::string& folder,
                          FileDescriptor& out) {
    const StorageRoot root(storage);
    std::string relative;
    if (root.IsOpen() && root.Relative(folder, relative)) {
        return root.OpenWorkFolder(relative, out);
    }
    // A working folder set apart from the storage folder.
    const StorageRoot whole = StorageRoot::Whole();
    if (!whole.Relative(folder, relative)) return StatusCode::InvalidPath;
    return whole.OpenWorkFolder(relative, out);
}

} // namespace tesra
