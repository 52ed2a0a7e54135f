/*
 * Posts the token body with the storage's id added and returns the status of the exchange,
 * including the one retry under a new token. The answer's body is not looked at.
 */
#include "api/RequestUnlinkStorage.h"

#include "api/ApiAccount.h"
#include "api/ApiBodies.h"
#include "link/JsonDocument.h"

namespace tesra {

StatusCode RequestUnlinkStorage::Run() {
    JsonDocument body(BuildTokenBody());
    const auto account = TheApiAccount();
    body.AddMember("storageId", account->StorageId());
    std::string response;
    int httpStatus = 0;
    return Perform("POST", account->ApiHost(), account->ApiPort(), "/unlink-storage",
                   body.Serialize(), response, httpStatus);
}

} // namespace tesra
