#pragma once

#include <cstdint>
#include <string>

namespace tesra {

// How a connection to the service gets out: straight, through an HTTP
// proxy's CONNECT tunnel, or through a SOCKS5 proxy. Either way TLS runs
// end to end with the service; the proxy only carries the bytes.
struct ProxyRoute {
    enum class Kind { Direct, HttpConnect, Socks5 };
    Kind kind = Kind::Direct;
    std::string host;
    uint16_t port = 0;
    // Empty user: the proxy is not offered credentials.
    std::string user;
    std::string password;
    // SOCKS5 only: the proxy resolves the target's name (socks5h); else
    // the name is resolved here and the proxy given an address.
    bool remoteNames = true;

    bool IsDirect() const { return kind == Kind::Direct; }
    bool operator==(const ProxyRoute& other) const;
};

// Reads `http://[user[:password]@]host[:port]`, `socks5://…` or
// `socks5h://…` (user and password percent-encoded), or "direct". A URL
// without a scheme is an HTTP proxy. False with the reason when it cannot
// be used.
bool ParseProxyUrl(const std::string& text, ProxyRoute& route, std::string& reason);

// The route as a URL with the password masked, for logs and status.
std::string MaskedProxyUrl(const ProxyRoute& route);
// The route as a URL with everything, for the protected setting.
std::string ProxyUrl(const ProxyRoute& route);

// Whether `host` is named by a no_proxy list: comma or space separated
// names, each matching the host itself or, with or without a leading dot,
// any name under it; "*" matches every host. Case does not count.
bool NoProxyMatches(const std::string& noProxy, const std::string& host);

} // namespace tesra
