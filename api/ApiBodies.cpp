/*
 * Builds the JSON bodies of the API calls in layers: the common members, then mode and token, to
 * which a request may add its own. A retry swaps the token in the finished text, and text bound
 * for the log passes through a mask.
 */
#include "api/ApiBodies.h"

#include "api/ApiAccount.h"
#include "link/JsonDocument.h"
#include "platform/ProductConstants.h"

#include <regex>

namespace tesra {

std::string BuildCommonBody() {
    JsonDocument document;
    document.AddMember("client", GetProductName());
    document.AddMember("version", GetVersion());
    document.AddMember("os", GetReleaseOS());
    document.AddMember("module", GetModuleName());
    document.AddMember("cpuArchitecture", GetCpuArchitecture());
    return document.Serialize();
}

std::string BuildTokenBody() {
    JsonDocument document(BuildCommonBody());
    const auto account = TheApiAccount();
    // Must come before Token() is read, so that the body carries the token of a session opened
    // just now.
    account->SignInIfNeeded();
    document.AddMember("mode", account->ReleaseMode());
    document.AddMember("token", account->Token());
    return document.Serialize();
}

std::string ReplaceToken(const std::string& body) {
    JsonDocument document;
    document.Parse(body);
    document.RemoveMember("token");
    document.AddMember("token", TheApiAccount()->Token());
    return document.Serialize();
}

std::string MaskSecrets(const std::string& text) {
    // The value runs to its closing quote, or to the end of a cut text;
    // escaped characters inside it are skipped.
    static const std::regex secret(
        R"re(("(?:passwordHash|token|fileEncryptionKey)"\s*:\s*")(?:[^"\\]|\\.)*("?))re");
    // The quotes and the name are kept as groups: "token":"abc" becomes "token":"********", while
    // a text cut off inside the value gets the mask without a closing quote.
    return std::regex_replace(text, secret, "$1********$2");
}

} // namespace tesra
