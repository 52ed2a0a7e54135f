#include "api/RequestUnlinkStorage.h"

#include "api/ApiBodies.h"
#include "app/Config.h"
#include "link/JsonDocument.h"

namespace tesra {

StatusCode RequestUnlinkStorage::Run() {
    JsonDocument body(BuildTokenBody());
    body.AddMember("storageId", Config::GetStorageId());
    std::string response;
    int httpStatus = 0;
    return Perform("POST", Config::GetApiHost(), Config::GetApiPort(), "/unlink-storage",
                   body.Serialize(), response, httpStatus);
}

} // namespace tesra
