/*
 * Lifts a context's security level to the floor and leaves a higher one as it is.
 */
#include "platform/TlsFloor.h"

namespace tesra {

namespace {

constexpr int kLowestAuthenticatingLevel = 1;

} // namespace

void RequireAuthenticatedSuites(SSL_CTX* context) {
    if (SSL_CTX_get_security_level(context) < kLowestAuthenticatingLevel) {
        SSL_CTX_set_security_level(context, kLowestAuthenticatingLevel);
    }
}

} // namespace tesra
