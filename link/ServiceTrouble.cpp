/*
 * Puts a trouble into one sentence for the owner, empty for None; `detail` is used only for Proxy
 * and the general case.
 */
#include "link/ServiceTrouble.h"

namespace tesra {

std::string TroubleForPeople(ServiceTrouble trouble, const std::string& detail) {
    switch (trouble) {
    case ServiceTrouble::None: return {};
    case ServiceTrouble::Unreachable: return "Can't reach the Brumet service";
    case ServiceTrouble::Proxy:
        return detail.empty() ? "The proxy fails" : "The proxy fails: " + detail;
    case ServiceTrouble::Tls: return "The Brumet service's certificate was refused";
    case ServiceTrouble::AccountRefused: return "The e-mail address or the password is wrong";
    // Leaves the switch instead of returning, so a number outside the enumeration gets the general
    // sentence too.
    case ServiceTrouble::Other: break;
    }
    return detail.empty() ? "The connection to the Brumet service failed"
                          : "The connection to the Brumet service failed: " + detail;
}

} // namespace tesra
