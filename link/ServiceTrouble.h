#pragma once

#include <string>

namespace tesra {

// What kept the program from the Brumet service (its relay or its API), as
// far as a person can act on it.
enum class ServiceTrouble {
    None,
    Unreachable,    // no connection to the service, or it went away
    Proxy,          // the proxy refused, failed or could not be reached
    Tls,            // the service's certificate or handshake was refused
    AccountRefused, // the service refused the account (a wrong e-mail or password)
    Other,
};

// The trouble in plain words for the owner, with `detail` (what failed,
// as the network layer says it) where it helps: "Can't reach the Brumet
// service", "The proxy fails: ...".
std::string TroubleForPeople(ServiceTrouble trouble, const std::string& detail);

} // namespace tesra
