/*
 * Takes the password out of a proxy URL and puts it back by string positions, without checking the
 * URL. UserSpan locates the user part for both directions, so joining the two parts of a split
 * gives the same URL again, except that an empty password loses its colon.
 */
#include "app/ProxyPassword.h"

#include <cctype>
#include <cstdio>

namespace tesra {

namespace {

// Where the user part of the URL lies: between the scheme and the last
// "@" of the authority. False when the URL names no user.
bool UserSpan(const std::string& url, size_t& begin, size_t& at) {
    const size_t scheme = url.find("://");
    begin = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t authorityEnd = url.find('/', begin);
    // Without a slash authorityEnd is npos, and the length still reaches past the end, so the rest
    // is taken.
    const std::string authority = url.substr(begin, authorityEnd - begin);
    const size_t lastAt = authority.rfind('@');
    if (lastAt == std::string::npos) return false;
    at = begin + lastAt;
    return true;
}

} // namespace

ProxyParts SplitProxyPassword(const std::string& url) {
    size_t begin = 0;
    size_t at = 0;
    if (!UserSpan(url, begin, at)) return {url, {}};
    const size_t colon = url.find(':', begin);
    // A colon behind the "@" belongs to the port, not to a password.
    if (colon == std::string::npos || colon > at) return {url, {}};
    return {url.substr(0, colon) + url.substr(at), url.substr(colon + 1, at - colon - 1)};
}

std::string JoinProxyPassword(const std::string& shown, const std::string& password) {
    size_t begin = 0;
    size_t at = 0;
    if (password.empty() || !UserSpan(shown, begin, at)) return shown;
    const size_t colon = shown.find(':', begin);
    if (colon != std::string::npos && colon < at) return shown; // it names one itself
    return shown.substr(0, at) + ":" + password + shown.substr(at);
}

std::string EncodeProxyPassword(const std::string& typed) {
    std::string encoded;
    // Unsigned, because isalnum must not get a negative value and a byte such as 0xC3 has to
    // become %C3.
    for (const unsigned char c : typed) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

} // namespace tesra
