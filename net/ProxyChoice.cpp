/*
 * Picks the proxy for a host from an explicit setting or, when that is empty, from a captured
 * environment. RouteTo wraps ChooseRoute with logging, while Describe makes the same pick without
 * a host and so takes no account of exemptions. The process-wide choice sits behind a mutex and is
 * copied in and out.
 */
#include "net/ProxyChoice.h"

#include "platform/Logging.h"

#include <cstdlib>
#include <mutex>

namespace tesra {

namespace {

// The order is the precedence: the first name with a non-empty value wins.
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
const char* const kNoProxyVariables[] = {"no_proxy", "NO_PROXY"};

std::mutex choiceLock;
ProxyChoice currentChoice;

} // namespace

namespace {

// The first proxy variable of the environment that is set, and its name.
const std::string* EnvironmentProxy(const std::map<std::string, std::string>& environment) {
    // An empty variable counts as unset, so an empty https_proxy lets HTTPS_PROXY decide. The
    // pointer returned leads into the map and is good only while that entry stays.
    for (const char* name : kProxyVariables) {
        const auto found = environment.find(name);
        if (found != environment.end() && !found->second.empty()) return &found->second;
    }
    return nullptr;
}

bool EnvironmentExempts(const std::map<std::string, std::string>& environment,
                        const std::string& host) {
    // Both lists are consulted, and a match in either one is enough.
    for (const char* name : kNoProxyVariables) {
        const auto found = environment.find(name);
        if (found != environment.end() && NoProxyMatches(found->second, host)) return true;
    }
    return false;
}

} // namespace

bool ProxyChoice::RouteTo(const std::string& host, ProxyRoute& route, std::string& reason) const {
    if (!ChooseRoute(host, route, reason)) return false;
    if (!route.IsDirect()) {
        LOG(debug) << "Reaching " << host << " through " << MaskedProxyUrl(route);
    }
    return true;
}

bool ProxyChoice::ChooseRoute(const std::string& host, ProxyRoute& route,
                              std::string& reason) const {
    // Cleared first, so that a route object used before carries nothing over when no proxy
    // applies.
    route = ProxyRoute();
    // An explicit setting also bypasses the no_proxy lists, which only qualify the environment's
    // proxy.
    if (!setting.empty()) return ParseProxyUrl(setting, route, reason);
    const std::string* url = EnvironmentProxy(environment);
    if (url == nullptr || EnvironmentExempts(environment, host)) return true;
    if (!ParseProxyUrl(*url, route, reason)) {
        reason = "the environment's proxy cannot be used: " + reason;
        return false;
    }
    return true;
}

std::string ProxyChoice::Describe() const {
    ProxyRoute route;
    std::string reason;
    const std::string* url = setting.empty() ? EnvironmentProxy(environment) : &setting;
    if (url == nullptr) return "none";
    if (!ParseProxyUrl(*url, route, reason)) return "unusable (" + reason + ")";
    return MaskedProxyUrl(route) + (setting.empty() ? " (from the environment)" : "");
}

std::map<std::string, std::string> ProxyEnvironment() {
    std::map<std::string, std::string> environment;
    for (const char* name : kProxyVariables) {
        // getenv gives null for an unset variable, which must not be assigned to a string.
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    for (const char* name : kNoProxyVariables) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    return environment;
}

void UseProxyChoice(const ProxyChoice& choice) {
    std::lock_guard<std::mutex> guard(choiceLock);
    currentChoice = choice;
}

ProxyChoice CurrentProxyChoice() {
    std::lock_guard<std::mutex> guard(choiceLock);
    // The copy is made under the lock; the caller then uses it without one, unaffected by later
    // changes.
    return currentChoice;
}

} // namespace tesra
