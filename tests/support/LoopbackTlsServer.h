#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tesra::test {

// A self-signed certificate and its key, made afresh for one test.
class TestCertificate {
public:
    // `alternativeNames` in OpenSSL's form: "DNS:localhost", "IP:127.0.0.1".
    explicit TestCertificate(const std::string& alternativeNames);

    X509* Certificate() const { return certificate_.get(); }
    EVP_PKEY* Key() const { return key_.get(); }

private:
    struct FreeCertificate {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, FreeKey> key_;
    std::unique_ptr<X509, FreeCertificate> certificate_;
};

// A client context for TLS 1.2 that trusts only `trusted`.
std::shared_ptr<SSL_CTX> ClientContextTrusting(const TestCertificate& trusted);

// A TLS server on a loopback port the system picks. It accepts one
// connection, completes the handshake with `certificate` and runs
// `session` on it (blocking), then closes the socket without a closing
// alert of its own unless the session sent one.
class LoopbackTlsServer {
public:
    using Session = std::function<void(SSL*)>;

    LoopbackTlsServer(const TestCertificate& certificate, Session session);
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    uint16_t Port() const { return port_; }
    // Waits for the session to end; the name the client sent in its
    // handshake, empty when none.
    std::string Finish();

private:
    void Serve(const Session& session);

    std::shared_ptr<SSL_CTX> context_;
    int listening_ = -1;
    uint16_t port_ = 0;
    std::string serverName_;
    std::thread thread_;
};

// Blocking helpers for sessions: false when the connection ended first.
bool ReadAll(SSL* ssl, void* data, size_t size);
bool WriteAll(SSL* ssl, const void* data, size_t size);

} // namespace tesra::test
