/*
 * Turns a failed sign-in into a sentence for a person, going by the trouble first, as it names a
 * cause, and by the status code only when the trouble tells nothing.
 */
#include "app/SignInFailure.h"

namespace tesra {

std::string SignInFailureText(StatusCode status, ServiceTrouble trouble,
                              const std::string& detail) {
    switch (trouble) {
    case ServiceTrouble::AccountRefused:
        return "The service refused the sign-in: check the e-mail address and the password.";
    case ServiceTrouble::Unreachable:
        return "The Brumet service could not be reached: check the network connection.";
    case ServiceTrouble::Proxy:
        // With the detail "timed out" this reads "The proxy fails: timed out. Check the proxy…";
        // without one the colon goes too.
        return "The proxy fails" + (detail.empty() ? std::string() : ": " + detail) +
               ". Check the proxy in the network settings.";
    case ServiceTrouble::Tls:
        return "The Brumet service's certificate was refused: the connection is not the "
               "service's own.";
    // Neither names a cause, so the status decides below.
    case ServiceTrouble::None:
    case ServiceTrouble::Other: break;
    }
    if (status == StatusCode::OperationAlreadyInProgress) return "A sign-in is already under way.";
    if (status == StatusCode::InvalidJson || status == StatusCode::TokenDoesNotExist) {
        return "The service's answer could not be read.";
    }
    return "The sign-in did not succeed.";
}

} // namespace tesra
