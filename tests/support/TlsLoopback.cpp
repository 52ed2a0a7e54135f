#include "tests/support/TlsLoopback.h"

#include "link/Frame.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <future>
#include <stdexcept>

namespace asio = boost::asio;

namespace tesra::test {

namespace {

// A throwaway key and self-signed certificate for the peer's end.
void UseSelfSignedCertificate(asio::ssl::context& context) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago, which tolerates small clock differences, until an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, and the key signs its own certificate; the client
    // accepts it because its verification is off.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX_use_certificate(context.native_handle(), certificate);
    SSL_CTX_use_PrivateKey(context.native_handle(), key);
    // The context holds its own references to both, so the local ones can be released.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

} // namespace

TlsLoopback::TlsLoopback()
    : serverContext_(asio::ssl::context::tlsv12_server),
      clientContext_(asio::ssl::context::tlsv12_client) {
    UseSelfSignedCertificate(serverContext_);
    clientContext_.set_verify_mode(asio::ssl::verify_none);

    // Port 0 lets the kernel choose a free port, which the client then reads from the acceptor.
    // Connecting before accepting does not block, as the listening socket queues the connection.
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
    programSide_ = std::make_shared<TlsStream>(io_, clientContext_);
    peerSide_ = std::make_unique<TlsStream>(io_, serverContext_);
    programSide_->lowest_layer().connect(acceptor.local_endpoint());
    acceptor.accept(peerSide_->lowest_layer());

    // Each blocking handshake waits for the other side's messages, so the two must run at the same
    // time.
    std::thread client([this] { programSide_->handshake(asio::ssl::stream_base::client); });
    peerSide_->handshake(asio::ssl::stream_base::server);
    client.join();

    // Without this guard run() would return as soon as no handler was pending, and later work on
    // the program's end would never run.
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
}

TlsLoopback::~TlsLoopback() {
    work_.reset();
    boost::system::error_code ignored;
    peerSide_->lowest_layer().close(ignored);
    asio::post(io_, [this] {
        boost::system::error_code error;
        programSide_->lowest_layer().close(error);
    });
    io_.stop();
    thread_.join();
}

void TlsLoopback::SendFrame(const std::string& payload) { SendRaw(MakeFrame(payload)); }

void TlsLoopback::SendRaw(const std::string& bytes) {
    asio::write(*peerSide_, asio::buffer(bytes));
}

bool TlsLoopback::ReadFrame(std::string& payload) {
    payload.clear();
    unsigned char header[kFrameHeaderSize];
    boost::system::error_code error;
    asio::read(*peerSide_, asio::buffer(header), error);
    if (error) return false;
    // The header gives the payload's length; the second read fills exactly that many bytes or
    // fails.
    payload.resize(static_cast<size_t>(DecodeFrameLength(header)));
    asio::read(*peerSide_, asio::buffer(payload), error);
    return !error;
}

bool TlsLoopback::PeerSeesEnd() {
    char byte;
    boost::system::error_code error;
    // Blocks until data or the end arrives. A byte that does arrive is consumed and gives false.
    peerSide_->read_some(asio::buffer(&byte, 1), error);
    return static_cast<bool>(error);
}

void TlsLoopback::CloseProgramSide() {
    std::promise<void> closed;
    // The close runs on the I/O thread, so it does not race with handlers using the stream.
    // Waiting makes it complete on return, and calling this from the I/O thread itself would
    // deadlock.
    asio::post(io_, [this, &closed] {
        boost::system::error_code ignored;
        programSide_->lowest_layer().close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

void TlsLoopback::ClosePeer() {
    boost::system::error_code ignored;
    peerSide_->lowest_layer().close(ignored);
}

void TlsLoopback::EndPeerWrites() {
    boost::system::error_code ignored;
    peerSide_->lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

} // namespace tesra::test
