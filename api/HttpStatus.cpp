/*
 * Sorts HTTP status numbers into success and failure and turns them into log text. The two
 * functions do not depend on each other: success is a test of ranges, the text a lookup in a fixed
 * table, so a failure may well have no name.
 */
#include "api/HttpStatus.h"

#include <map>

namespace tesra {

namespace {

// Built on the first call and kept from then on; the language runs that construction once even
// when threads race for it. The map is const afterwards, so lookups need no lock. Each number may
// stand in the list once: a map keeps one entry per key and drops a second without a word.
const std::map<int, const char*>& StatusNames() {
    static const std::map<int, const char*> names = {
        {100, "Continue"},
        {101, "SwitchingProtocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "NonAuthoritative"},
        {204, "NoContent"},
        {205, "ResetContent"},
        {206, "PartialContent"},
        {207, "MultiStatus"},
        {208, "AlreadyReported"},
        {226, "ImUsed"},
        {300, "MultipleChoices"},
        {301, "MovedPermanently"},
        {302, "Found"},
        {303, "SeeOther"},
        {304, "NotModified"},
        {305, "UseProxy"},
        {306, "SwitchProxy"},
        {307, "TemporaryRedirect"},
        {308, "PermanentRedirect"},
        {400, "BadRequest"},
        {401, "Unauthorized"},
        {402, "PaymentRequired"},
        {403, "Forbidden"},
        {404, "NotFound"},
        {405, "MethodNotAllowed"},
        {406, "NotAcceptable"},
        {407, "ProxyAuthenticationRequired"},
        {408, "RequestTimeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "LengthRequired"},
        {412, "PreconditionFailed"},
        {413, "RequestEntityTooLarge"},
        {414, "RequestUriTooLong"},
        {415, "UnsupportedMediaType"},
        {416, "RequestRangeNotSatisfiable"},
        {417, "ExpectationFailed"},
        {418, "ImATeaPot"},
        {419, "AuthenticationTimeout"},
        {420, "MethodFailure"},
        {422, "UnprocessableEntity"},
        {423, "Locked"},
        {424, "FailedDependency"},
        {426, "UpgradeRequired"},
        {428, "PreconditionRequired"},
        {429, "TooManyRequests"},
        {431, "RequestHeaderFieldsTooLarg"},
        {440, "LoginTimeout"},
        {444, "NoResponse"},
        {449, "RetryWith"},
        {450, "BlockedByParentalControls"},
        {451, "UnavailableForLegalReasons"},
        {494, "RequestHeaderTooLarge"},
        {495, "CertError"},
        {496, "NotCert"},
        {497, "HttpToHttps"},
        {498, "TokenExpired"},
        {499, "ClientClosedRequest"},
        {500, "InternalServerError"},
        {501, "NotImplemented"},
        {502, "BadGateway"},
        {503, "ServiceUnavailable"},
        {504, "GatewayTimeout"},
        {505, "HttpVersionNotSupported"},
        {506, "VariantAlsoNegotiates"},
        {507, "InsufficientStorage"},
        {508, "LoopDetected"},
        {509, "BandwidthLimitExceeded"},
        {510, "NotExtended"},
        {511, "NetworkAuthenticationRequired"},
        {598, "NetworkReadTimeoutError"},
        {599, "NetworkConnectTimeoutError"},
    };
    return names;
}

} // namespace

// Redirects and the gap from 209 to 225 count as failures: 204 gives true, 302 and 304 give false.
// So does 0, the value IRequest holds before an answer has come.
bool IsSuccessStatus(int status) { return (status >= 200 && status <= 208) || status == 226; }

std::string HttpStatusName(int status) {
    const auto it = StatusNames().find(status);
    // The number itself is lost here: 299 and 0 both give "Last".
    if (it == StatusNames().end()) {
        return "Last";
    }
    // 503 gives "ServiceUnavailable (503)". IRequest also keeps this text as its trouble detail,
    // so a change of format reaches callers of TroubleDetail() as well as the log.
    return std::string(it->second) + " (" + std::to_string(status) + ")";
}

} // namespace tesra
