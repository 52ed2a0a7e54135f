#pragma once

#include <string>

namespace tesra {

// The members every API call sends: client, version, os, module,
// cpuArchitecture.
std::string BuildCommonBody();

// The common members, then "mode" and "token" (signing in first when the
// program is not signed in).
std::string BuildTokenBody();

// The body with its "token" member replaced by the current token, last.
std::string ReplaceToken(const std::string& body);

// The text with the values of "passwordHash" and "token" replaced by a
// mask, also in incomplete or malformed JSON; for log records.
std::string MaskSecrets(const std::string& text);

} // namespace tesra
