#pragma once

#include <string>

namespace tesra {

// A proxy URL as the settings window shows it: the password apart, so that
// the rest is shown plainly and only the password is hidden.
struct ProxyParts {
    std::string shown;    // the URL without its password: "http://ada@proxy:3128"
    std::string password; // percent-encoded, as in the URL; empty when none
};

ProxyParts SplitProxyPassword(const std::string& url);

// The URL again, with `password` (percent-encoded) put back after its user;
// a URL without a user, or one that names its password itself, is kept.
std::string JoinProxyPassword(const std::string& shown, const std::string& password);

// A password as typed, percent-encoded for a URL.
std::string EncodeProxyPassword(const std::string& typed);

} // namespace tesra
