/*
 * Builds folder and file names from Qt's standard locations without creating anything on disk. The
 * application data folder contains the application name, so that name must be set before a path
 * built from it is used. The storage functions nest, each joining one more name to the result of
 * the one before.
 */
#include "app/LocalPaths.h"

#include "files/StoragePath.h"
#include "platform/ProductConstants.h"

#include <QStandardPaths>
#include <QStringList>

namespace tesra {

std::string GetApplicationDataFolder() {
    const QStringList locations =
        QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    // Qt lists the writable location first; an empty list gives an empty string.
    return locations.isEmpty() ? std::string() : locations.first().toStdString();
}

std::string GetDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::string GetHomeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

std::string GetConfigFilePath() { return JoinPath(GetApplicationDataFolder(), kConfigFileName); }

std::string GetLogsFolder() { return JoinPath(GetApplicationDataFolder(), kLogsFolderName); }

std::string GetDefaultStorageFolder() {
    return JoinPath(GetDocumentsFolder(), GetApplicationName());
}

std::string GetThumbnailCacheFolder() {
    const std::string cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    // Without a cache location the result stays empty, so that a caller can tell.
    return cache.empty() ? std::string() : JoinPath(cache, "brumet/thumbnails");
}

std::string GetApplicationFolder(const std::string& storage) {
    return JoinPath(storage, kApplicationFolderName);
}

std::string GetTemporaryFolder(const std::string& storage) {
    return JoinPath(GetApplicationFolder(storage), kTemporaryFolderName);
}

std::string GetThumbnailsFolder(const std::string& storage) {
    return JoinPath(GetTemporaryFolder(storage), kThumbnailsFolderName);
}

} // namespace tesra
