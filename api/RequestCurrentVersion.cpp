/*
 * Asks the service for its current release with a token body and keeps three texts from the
 * answer's "version" object. The getters are meaningful only after Run() has returned OK.
 */
#include "api/RequestCurrentVersion.h"

#include "api/ApiAccount.h"
#include "api/ApiBodies.h"
#include "link/JsonDocument.h"
#include "platform/Text.h"

namespace tesra {

StatusCode RequestCurrentVersion::Run() {
    std::string response;
    int httpStatus = 0;
    const StatusCode status =
        Perform("POST", TheApiAccount()->ApiHost(), TheApiAccount()->ApiPort(), "/latest-release",
                BuildTokenBody(), response, httpStatus);
    if (status != StatusCode::OK) {
        return status;
    }
    JsonDocument answer;
    // An answer that does not parse is reported like one whose status is not "OK".
    if (!answer.Parse(response) || answer.GetString("status") != "OK") {
        return StatusCode::InvalidStatus;
    }
    const JsonValue* version = answer.FindMember("version");
    // The texts are read in turn and the first one missing ends the chain, so a failure may leave
    // earlier fields already filled.
    if (version == nullptr || !version->IsObject() || !ReadJsonString(*version, "name", name_) ||
        !ReadJsonString(*version, "url", url_) ||
        !ReadJsonString(*version, "checksum", checksum_)) {
        return StatusCode::InvalidJson;
    }
    return StatusCode::OK;
}

// Gives one letter case whatever the service sent: "ab12" becomes "AB12".
std::string RequestCurrentVersion::GetChecksum() const { return AsciiUpper(checksum_); }

} // namespace tesra
