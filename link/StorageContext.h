#pragma once

#include <string>

namespace tesra {

// What a request's handler works with, handed in by the program when the
// request arrives: handlers read no process-wide setting themselves.
struct StorageContext {
    std::string root;             // the request's root: the storage folder or a shared object
    std::string scope;            // the share the request came through; empty for the owner
    std::string budget;           // whose budget it counts in: the owner's share that share
                                  // was made through (or itself); empty for the owner
    std::string storageFolder;    // the storage folder itself
    std::string workFolder;       // the program's own folder in it, which no request reaches
    std::string dataFolder;       // the program's data folder (configuration, credentials key,
                                  // logs): reached by no request when the storage folder holds it
    std::string temporaryFolder;  // uploads in the making
    std::string thumbnailsFolder; // the thumbnail cache, a folder of the user's own
    std::string fileKey;          // the key of enciphered transfer parts
};

} // namespace tesra
