#include "app/StorageContextFromConfig.h"

#include "app/Config.h"

namespace tesra {

StorageContext StorageContextFromConfig(const std::string& root) {
    StorageContext context;
    context.root = root;
    context.storageFolder = Config::GetDirectoryToSync();
    context.temporaryFolder = Config::GetTemporaryPath();
    context.thumbnailsFolder = Config::GetThumbnailsFolder();
    context.fileKey = Config::GetFileEncryptionKey();
    return context;
}

} // namespace tesra
