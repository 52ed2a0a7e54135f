#pragma once

#include <openssl/ssl.h>

namespace tesra {

// Raises a context to OpenSSL's security level 1 when the machine's
// configuration has set it lower. At level 1 no suite without server
// authentication (anonymous) or without encryption (null) can be agreed, so
// every handshake that completes has checked the peer's certificate.
void RequireAuthenticatedSuites(SSL_CTX* context);

} // namespace tesra
