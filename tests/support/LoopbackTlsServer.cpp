/*
 * Serves one TLS connection on a loopback port from a background thread. The constructor opens the
 * socket and starts the thread, which accepts a client, shakes hands, notes the server name the
 * client asked for and runs the test's callback on the connection. Finish joins the thread before
 * it returns that name, so the two threads need no lock. The certificate is self-signed, and a
 * client context can be made that trusts it directly; failed setup steps checked by Require throw.
 */
#include "tests/support/LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tesra::test {

namespace {

// Bounds how long Finish and the destructor can block when no client ever connects.
constexpr int kAcceptWaitMs = 10000;

void Require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

void AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here, as it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

} // namespace

TestCertificate::TestCertificate(const std::string& alternativeNames)
    : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
    Require(key_ && certificate_, "key");
    X509* certificate = certificate_.get();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago until an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key_.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("loopback test"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, NID_subject_alt_name, alternativeNames);
    // Signing comes last because the signature covers all the fields set above; it returns the
    // signature's size, hence > 0.
    Require(X509_sign(certificate, key_.get(), EVP_sha256()) > 0, "signature");
}

std::shared_ptr<SSL_CTX> ClientContextTrusting(const TestCertificate& trusted) {
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    Require(context != nullptr, "client context");
    // Equal minimum and maximum pin the client to TLS 1.2.
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // The store starts empty and takes its own reference, so a server showing an unrelated
    // certificate fails the handshake.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), trusted.Certificate());
    return context;
}

LoopbackTlsServer::LoopbackTlsServer(const TestCertificate& certificate, Session session)
    : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    Require(context_ != nullptr, "server context");
    Require(SSL_CTX_use_certificate(context_.get(), certificate.Certificate()) == 1 &&
                SSL_CTX_use_PrivateKey(context_.get(), certificate.Key()) == 1,
            "server certificate");
    listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Require(listening_ >= 0 &&
                bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(listening_, 1) == 0 &&
                getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "listening socket");
    port_ = ntohs(address.sin_port);
    // Started last, since Serve uses the context and the listening socket. A client may connect as
    // soon as the constructor returns: the kernel queues it until the thread accepts.
    thread_ = std::thread([this, session = std::move(session)] { Serve(session); });
}

LoopbackTlsServer::~LoopbackTlsServer() {
    // Joins first, so the socket is not closed while the thread still polls it.
    Finish();
    close(listening_);
}

std::string LoopbackTlsServer::Finish() {
    // A second call finds nothing to join and returns the same name. It is empty when no client
    // came, the handshake failed or the client sent no name.
    if (thread_.joinable()) thread_.join();
    return serverName_;
}

void LoopbackTlsServer::Serve(const Session& session) {
    pollfd waiting{listening_, POLLIN, 0};
    if (poll(&waiting, 1, kAcceptWaitMs) != 1) return;
    const int connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    SSL* ssl = SSL_new(context_.get());
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        serverName_ = name ? name : "";
        // Runs on the server's thread, so an exception that escaped the callback would end the
        // process.
        session(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL does not close it.
    SSL_free(ssl);
    close(connection);
}

// One read yields at most one TLS record, so larger sizes take several rounds. False means the
// peer closed or an error came first, with the buffer perhaps partly filled.
bool ReadAll(SSL* ssl, void* data, size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        size_t got = 0;
        if (SSL_read_ex(ssl, bytes, size, &got) != 1) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

// Size 0 succeeds without calling OpenSSL; after a false return, part of the data may already have
// been sent.
bool WriteAll(SSL* ssl, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        size_t wrote = 0;
        if (SSL_write_ex(ssl, bytes, size, &wrote) != 1) return false;
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

} // namespace tesra::test
