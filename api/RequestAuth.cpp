/*
 * Posts the e-mail and password digest with the common members and keeps the token from the
 * answer. Both setters must be called before Run(), and GetToken() is meaningful only after Run()
 * has returned OK.
 */
#include "api/RequestAuth.h"

#include "api/ApiAccount.h"
#include "api/ApiBodies.h"
#include "link/JsonDocument.h"

namespace tesra {

StatusCode RequestAuth::Run() {
    JsonDocument body(BuildCommonBody());
    body.AddMember("email", email_);
    body.AddMember("passwordHash", passwordHash_);
    std::string response;
    int httpStatus = 0;
    // No retry here: the retry of the other calls is itself a sign-in.
    const auto account = TheApiAccount();
    const StatusCode status = PerformBasic("POST", account->ApiHost(), account->ApiPort(),
                                           "/sign-in", body.Serialize(), response, httpStatus);
    if (status != StatusCode::OK) {
        return status;
    }
    JsonDocument answer;
    // The caller can tell apart a failed exchange, an answer that is not JSON and JSON without a
    // token.
    if (!answer.Parse(response)) {
        return StatusCode::InvalidJson;
    }
    if (!answer.GetString("token", token_)) {
        return StatusCode::TokenDoesNotExist;
    }
    return StatusCode::OK;
}

} // namespace tesra
