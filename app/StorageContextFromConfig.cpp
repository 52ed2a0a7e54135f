#include "app/StorageContextFromConfig.h"

#include "app/Config.h"
#include "app/LocalPaths.h"

namespace tesra {

StorageContext StorageContextFromConfig(const std::string& root, const std::string& scope) {
    StorageContext context;
    context.root = root;
    context.scope = scope;
    context.storageFolder = Config::GetDirectoryToSync();
    context.workFolder = GetApplicationFolder(context.storageFolder);
    context.dataFolder = GetApplicationDataFolder();
    // Named only: the folders are made by the operations that need them,
    // beneath the storage folder, never here (a storage folder that has
    // gone must not be made again by a request).
    context.temporaryFolder = GetTemporaryFolder(context.storageFolder);
    context.thumbnailsFolder = GetThumbnailCacheFolder();
    context.fileKey = Config::GetFileEncryptionKey();
    return context;
}

} // namespace tesra
