#pragma once

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>

namespace tesra::test {

// One run imitates a machine whose OpenSSL configuration is permissive: it
// points OPENSSL_CONF at such a file and names the security level a fresh
// context must then have. A test relying on it checks that it took effect.
inline void ExpectTheMachineTlsLevelOfThisRun() {
    const char* expected = std::getenv("BRUMET_EXPECTED_TLS_LEVEL");
    if (expected == nullptr) {
        return;
    }
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> fresh(SSL_CTX_new(TLS_client_method()),
                                                                  &SSL_CTX_free);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(SSL_CTX_get_security_level(fresh.get()), std::atoi(expected))
        << "OPENSSL_CONF did not take effect";
}

} // namespace tesra::test
