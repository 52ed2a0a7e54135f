#include "app/LocalPaths.h"

#include "files/StoragePath.h"
#include "platform/ProductConstants.h"

#include <QStandardPaths>
#include <QStringList>

namespace tesra {

std::string GetApplicationDataFolder() {
    const QStringList locations =
        QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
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

std::string StorageWorkFolder(const std::string& storage) {
    return JoinPath(storage, kApplicationFolderName);
}

std::string StorageTemporaryFolder(const std::string& storage) {
    return JoinPath(StorageWorkFolder(storage), kTemporaryFolderName);
}

std::string StorageThumbnailsFolder(const std::string& storage) {
    return JoinPath(StorageTemporaryFolder(storage), kThumbnailsFolderName);
}

} // namespace tesra
