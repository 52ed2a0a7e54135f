/*
 * Turns proxy settings into a ProxyRoute and back into text, and decides which hosts bypass the
 * proxy. ParseProxyUrl passes one shrinking string through three readers: scheme, then
 * credentials, then host and port. The order matters, because the scheme sets the default port and
 * the kind that the later readers depend on. UrlOf goes the other way and escapes what Decode
 * unescapes. NoProxyMatches stands apart and works on plain strings.
 */
#include "net/ProxyRoute.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>

namespace tesra {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes a hex digit in either case; -1 for other characters is what Decode treats as a broken
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-decoding of a user or password; false on a broken escape.
bool Decode(const std::string& text, std::string& decoded) {
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: for "%4" the index i + 2 is 2, not below the size
        // 2, so the escape is refused without reading past the end. "%3A" gives 3 * 16 + 10 = 58,
        // a colon.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string Encode(const std::string& text) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string encoded;
    // Bytes are taken as unsigned so that values above 127 still give table indexes from 0 to 15.
    // An "@" is 64, so its halves are 4 and 0 and it becomes "%40".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 15];
        }
    }
    return encoded;
}

// Cuts the scheme off the front of `rest`, so that the colon in "://" is not later taken for the
// one before a port.
bool ReadScheme(std::string& rest, ProxyRoute& route, std::string& reason) {
    const size_t mark = rest.find("://");
    const std::string scheme = mark == std::string::npos ? "http" : Lower(rest.substr(0, mark));
    if (mark != std::string::npos) rest.erase(0, mark + 3);
    if (scheme == "http") {
        route.kind = ProxyRoute::Kind::HttpConnect;
        // Only a default: ReadHostAndPort overwrites it when the URL names a port.
        route.port = 80;
    } else if (scheme == "socks5" || scheme == "socks5h") {
        route.kind = ProxyRoute::Kind::Socks5;
        route.port = 1080;
        route.remoteNames = scheme == "socks5h";
    } else {
        reason = "the proxy scheme " + scheme + " is not one of http, socks5, socks5h";
        return false;
    }
    return true;
}

bool ReadCredentials(std::string& rest, ProxyRoute& route, std::string& reason) {
    // The last "@" ends the credentials, so an unescaped "@" inside a password still stays with
    // the password.
    const size_t at = rest.rfind('@');
    if (at == std::string::npos) return true;
    const std::string credentials = rest.substr(0, at);
    rest.erase(0, at + 1);
    // The split comes before the decoding, so a colon written as "%3A" stays part of the user.
    // Without a colon the whole text is the user and the password stays empty. The length limit
    // below then applies to the decoded bytes.
    const size_t colon = credentials.find(':');
    if (!Decode(credentials.substr(0, colon), route.user) ||
        (colon != std::string::npos && !Decode(credentials.substr(colon + 1), route.password))) {
        reason = "the proxy credentials are not properly encoded";
        return false;
    }
    // SOCKS5 carries each in one length byte.
    if (route.kind == ProxyRoute::Kind::Socks5 &&
        (route.user.size() > 255 || route.password.size() > 255)) {
        reason = "the proxy credentials are too long";
        return false;
    }
    return true;
}

bool ReadPort(const std::string& text, uint16_t& port) {
    // At most five digits reach strtol, so the value cannot overflow a long, and signs or blanks
    // that strtol would accept are refused here. "65536" passes this test and fails the range
    // check below.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Expects the scheme and credentials to be gone already. The port in `route` changes only if the
// text names one.
bool ReadHostAndPort(std::string rest, ProxyRoute& route, std::string& reason) {
    // A path after the host is dropped; without a slash the whole text is kept.
    rest = rest.substr(0, rest.find('/'));
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            reason = "the proxy address is not closed by ]";
            return false;
        }
        // For "[::1]:1080" `close` is 4, so the host is "::1" and the port text starts at index 6.
        // The brackets are not stored; UrlOf puts them back.
        route.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                reason = "the proxy address is followed by something else than a port";
                return false;
            }
            portText = rest.substr(close + 2);
            // A colon with nothing after it must fail. Left empty, the text would look like no
            // port at all and the default would be used; "?" makes ReadPort refuse it.
            if (portText.empty()) portText = "?";
        }
    } else {
        // The first colon ends the host here, so an IPv6 address without brackets is not accepted:
        // "fe80::1" would give the port text ":1", which is not a number.
        const size_t colon = rest.find(':');
        route.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = colon + 1 < rest.size() ? rest.substr(colon + 1) : "?";
    }
    const bool hostIsPlain = std::all_of(route.host.begin(), route.host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == ':';
    });
    if (route.host.empty() || !hostIsPlain) {
        reason = "the proxy URL names no usable host";
        return false;
    }
    if (!portText.empty() && !ReadPort(portText, route.port)) {
        reason = "the proxy port is not a number from 1 to 65535";
        return false;
    }
    return true;
}

bool IsDirectWord(const std::string& text) {
    const std::string word = Lower(text);
    return word == "direct" || word == "none";
}

} // namespace

bool ProxyRoute::operator==(const ProxyRoute& other) const {
    // Compares all the fields, the password included. The host is compared as written, so a
    // difference in case makes a different route.
    return std::tie(kind, host, port, user, password, remoteNames) ==
           std::tie(other.kind, other.host, other.port, other.user, other.password,
                    other.remoteNames);
}

bool ParseProxyUrl(const std::string& text, ProxyRoute& route, std::string& reason) {
    // Starting from a fresh route keeps fields of an earlier one, such as a password, from
    // surviving when the new text does not set them.
    route = ProxyRoute();
    if (IsDirectWord(text)) return true;
    std::string rest = text;
    if (rest.find_first_of(" \t\r\n") != std::string::npos ||
        rest.find('\0') != std::string::npos) {
        reason = "the proxy URL holds blanks or control characters";
        return false;
    }
    if (!ReadScheme(rest, route, reason) || !ReadCredentials(rest, route, reason) ||
        !ReadHostAndPort(rest, route, reason)) {
        // A reader may have filled some fields before a later one failed. The caller gets a direct
        // route then, so the return value must be checked to tell this from a chosen "direct".
        route = ProxyRoute();
        return false;
    }
    return true;
}

namespace {

// Gives text that ParseProxyUrl can read, with the port always written out. Masking hides the
// password but not the user, and a password without a user is left out.
std::string UrlOf(const ProxyRoute& route, bool masked) {
    if (route.IsDirect()) return "direct";
    std::string url = route.kind == ProxyRoute::Kind::HttpConnect ? "http://"
                      : route.remoteNames                         ? "socks5h://"
                                                                  : "socks5://";
    if (!route.user.empty()) {
        url += Encode(route.user);
        if (!route.password.empty()) url += ":" + (masked ? "***" : Encode(route.password));
        url += "@";
    }
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the one before the port.
    const bool literal6 = route.host.find(':') != std::string::npos;
    url += literal6 ? "[" + route.host + "]" : route.host;
    return url + ":" + std::to_string(route.port);
}

} // namespace

std::string MaskedProxyUrl(const ProxyRoute& route) { return UrlOf(route, true); }

std::string ProxyUrl(const ProxyRoute& route) { return UrlOf(route, false); }

bool NoProxyMatches(const std::string& noProxy, const std::string& host) {
    const std::string name = Lower(host);
    size_t start = 0;
    while (start <= noProxy.size()) {
        // With no separator left, `end` is the size of the list, so `start` moves one past it and
        // the loop ends. Two separators in a row give an empty entry, which is skipped.
        const size_t end = std::min(noProxy.find_first_of(", ", start), noProxy.size());
        std::string entry = Lower(noProxy.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        if (name == entry) return true;
        // A suffix counts only at a dot. For the entry "example.com", "api.example.com" has a dot
        // at index 3 and matches; "badexample.com" has a "d" at index 2 and does not.
        if (name.size() > entry.size() &&
            name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

} // namespace tesra
