#pragma once

#include <string>

namespace tesra {

// Whether the storage folder can be served, asked of the file system as
// this process sees it: there, a folder, readable and writable, its volume
// above the reserve uploads keep.
struct StorageCheck {
    bool ok = true;
    std::string reason; // in plain words, when not ok
};

StorageCheck CheckStorageFolder(const std::string& folder);

} // namespace tesra
