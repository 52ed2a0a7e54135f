#include "api/RequestAuth.h"

#include "api/ApiBodies.h"
#include "app/Config.h"
#include "link/JsonDocument.h"

namespace tesra {

StatusCode RequestAuth::Run() {
    JsonDocument body(BuildCommonBody());
    body.AddMember("email", email_);
    body.AddMember("passwordHash", passwordHash_);
    std::string response;
    int httpStatus = 0;
    // No retry here: the retry of the other calls is itself a sign-in.
    const StatusCode status = PerformBasic("POST", Config::GetApiHost(), Config::GetApiPort(),
                                           "/sign-in", body.Serialize(), response, httpStatus);
    if (status != StatusCode::OK) {
        return status;
    }
    JsonDocument answer;
    if (!answer.Parse(response)) {
        return StatusCode::InvalidJson;
    }
    if (!answer.GetString("token", token_)) {
        return StatusCode::TokenDoesNotExist;
    }
    return StatusCode::OK;
}

} // namespace tesra
