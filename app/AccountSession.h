#pragma once

#include "link/ServiceTrouble.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// The session of the configured account with the service: the token, in
// memory only, and what kept the last sign-in from succeeding. Signing in
// is always an explicit call; reading the token never signs in.
class AccountSession {
public:
    AccountSession() = delete;

    // Signs in with the stored e-mail address and password digest, and
    // saves the configuration after a success. OperationAlreadyInProgress
    // while another sign-in runs.
    static StatusCode SignIn();
    static bool IsSignedIn();
    // The session token; empty when not signed in.
    static std::string Token();
    // Forgets the session (at sign-out).
    static void Forget();

    // What kept the last sign-in from succeeding, and the network layer's
    // words for it (None, and empty, after a success).
    static ServiceTrouble SignInTrouble();
    static std::string SignInTroubleDetail();
};

} // namespace tesra
