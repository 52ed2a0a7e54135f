#pragma once

#include "net/ProxyRoute.h"

#include <map>
#include <string>

namespace tesra {

// Where the proxy setting comes from, in order: the program's own setting
// (a URL or "direct"), else the environment's https_proxy, HTTPS_PROXY,
// all_proxy, ALL_PROXY, with no_proxy/NO_PROXY naming hosts that go
// straight.
struct ProxyChoice {
    std::string setting;
    std::map<std::string, std::string> environment;

    // The route to `host` (a proxy's is logged, its password masked);
    // false with the reason when the chosen URL cannot be used (then
    // nothing is sent anywhere).
    bool RouteTo(const std::string& host, ProxyRoute& route, std::string& reason) const;
    // What was chosen, masked: "none", "direct", or the URL.
    std::string Describe() const;

private:
    bool ChooseRoute(const std::string& host, ProxyRoute& route, std::string& reason) const;
};

// The proxy variables of this process's environment.
std::map<std::string, std::string> ProxyEnvironment();

// The choice every connection to the service follows, links and API calls
// alike: set by the program from its settings and environment, read at
// each connection.
void UseProxyChoice(const ProxyChoice& choice);
ProxyChoice CurrentProxyChoice();

} // namespace tesra
