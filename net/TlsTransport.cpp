#include "net/TlsTransport.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace asio = boost::asio;
using boost::system::error_code;

namespace tesra {

namespace {

// Reads pull this much from the socket at a time, several records at once.
constexpr size_t kReadBuffer = 64 * 1024;
// Records a closing link drops per attempt while it waits for the peer's
// closing alert, so that a peer that keeps sending cannot hold the thread.
constexpr int kDiscardsPerAttempt = 64;

} // namespace

TlsTransport::TlsTransport(asio::io_context& io, SSL_CTX* context)
    : io_(io), socket_(io), ssl_(SSL_new(context)) {
    if (!ssl_) return;
    // A write goes on record after record inside OpenSSL until it is done
    // or the socket is full; a retry passes the same bytes again.
    SSL_set_mode(ssl_.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_options(ssl_.get(), SSL_OP_NO_RENEGOTIATION);
    SSL_set_read_ahead(ssl_.get(), 1);
    SSL_set_default_read_buffer_len(ssl_.get(), kReadBuffer);
    SSL_set_connect_state(ssl_.get());
}

bool TlsTransport::ExpectPeer(const std::string& host) {
    // An empty name would turn the check off rather than fail it.
    if (!ssl_ || host.empty() || host.find('\0') != std::string::npos) return false;
    error_code notAnAddress;
    asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str()) == 1;
    }
    return SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) == 1 &&
           SSL_set1_host(ssl_.get(), host.c_str()) == 1;
}

void TlsTransport::AsyncHandshake(Done done) {
    error_code error;
    socket_.non_blocking(true, error);
    if (ssl_ && !error) layer_ = std::make_unique<TlsSocketLayer>(socket_.native_handle());
    BIO* layer = layer_ ? layer_->NewBio() : nullptr;
    if (!layer) {
        broken_ = true;
        if (!error) error = asio::error::no_memory;
        asio::post(io_, [done = std::move(done), error] { done(error); });
        return;
    }
    SSL_set_bio(ssl_.get(), layer, layer); // the connection owns it now
    Begin([this] { return Handshake(); }, std::move(done));
}

// An attempt that moves all `size` bytes with `call` (SSL_read_ex or
// SSL_write_ex), each call moving some of them, until done or the socket
// must be waited for.
template <typename Byte, typename Call>
std::function<TlsTransport::Outcome()> TlsTransport::Transfer(Byte* bytes, size_t size, Call call) {
    return [this, bytes, left = size, call]() mutable -> Outcome {
        while (left > 0) {
            size_t moved = 0;
            ERR_clear_error();
            const int result = call(ssl_.get(), bytes, left, &moved);
            if (result != 1) return Blocked(SSL_get_error(ssl_.get(), result));
            bytes += moved;
            left -= moved;
        }
        return {Outcome::State::Finished, {}};
    };
}

void TlsTransport::AsyncWriteAll(const void* data, size_t size, Done done) {
    auto records = Transfer(static_cast<const unsigned char*>(data), size, SSL_write_ex);
    Begin(
        [this, records]() mutable -> Outcome {
            layer_->Gather(true);
            const Outcome made = records();
            layer_->Gather(false);
            if (made.state != Outcome::State::Finished || made.error) return made;
            return Drain();
        },
        std::move(done));
}

// Sends the records a write gathered; the write is done once they are out.
TlsTransport::Outcome TlsTransport::Drain() {
    switch (layer_->Drain()) {
    case TlsSocketLayer::Drained::All: return {Outcome::State::Finished, {}};
    case TlsSocketLayer::Drained::WouldBlock: return {Outcome::State::WantWrite, {}};
    case TlsSocketLayer::Drained::Failed: break;
    }
    broken_ = true;
    return {Outcome::State::Finished, error_code(errno, boost::system::system_category())};
}

void TlsTransport::AsyncReadExactly(void* data, size_t size, Done done) {
    Begin(Transfer(static_cast<unsigned char*>(data), size, SSL_read_ex), std::move(done));
}

void TlsTransport::AsyncShutdown(Done done) {
    Begin([this, alertSent = false]() mutable { return ShutdownStep(alertSent); }, std::move(done));
}

void TlsTransport::Cancel() {
    error_code ignored;
    socket_.cancel(ignored);
}

void TlsTransport::Close() {
    error_code ignored;
    socket_.close(ignored);
}

void TlsTransport::Begin(std::function<Outcome()> attempt, Done done) {
    auto operation = std::make_shared<Operation>(Operation{std::move(attempt), std::move(done)});
    Drive(operation, true);
}

void TlsTransport::Drive(const OperationPtr& operation, bool fromCaller) {
    // Once the socket is closed its descriptor number may belong to
    // something else: OpenSSL must not touch it again.
    const Outcome outcome = socket_.is_open() && ssl_
                                ? operation->attempt()
                                : Outcome{Outcome::State::Finished, asio::error::bad_descriptor};
    auto self = shared_from_this();
    if (outcome.state == Outcome::State::Finished) {
        if (!fromCaller) {
            operation->done(outcome.error);
            return;
        }
        asio::post(io_, [self, operation, error = outcome.error] { operation->done(error); });
        return;
    }
    const auto wait = outcome.state == Outcome::State::WantRead ? asio::ip::tcp::socket::wait_read
                                                                : asio::ip::tcp::socket::wait_write;
    socket_.async_wait(wait, [self, operation](const error_code& error) {
        if (error) {
            operation->done(error);
        } else {
            self->Drive(operation, false);
        }
    });
}

TlsTransport::Outcome TlsTransport::Blocked(int sslError) {
    const int systemError = errno;
    switch (sslError) {
    case SSL_ERROR_WANT_READ: return {Outcome::State::WantRead, {}};
    case SSL_ERROR_WANT_WRITE: return {Outcome::State::WantWrite, {}};
    case SSL_ERROR_ZERO_RETURN: return {Outcome::State::Finished, asio::error::eof};
    default: break;
    }
    broken_ = true;
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (sslError == SSL_ERROR_SYSCALL && code == 0) {
        if (systemError != 0) {
            return {Outcome::State::Finished,
                    error_code(systemError, boost::system::system_category())};
        }
        return {Outcome::State::Finished, asio::ssl::error::stream_truncated};
    }
    if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return {Outcome::State::Finished, asio::ssl::error::stream_truncated};
    }
    if (code == 0) {
        return {Outcome::State::Finished, asio::ssl::error::unexpected_result};
    }
    return {Outcome::State::Finished,
            error_code(static_cast<int>(code), asio::error::get_ssl_category())};
}

TlsTransport::Outcome TlsTransport::Handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    if (result == 1) return {Outcome::State::Finished, {}};
    return Blocked(SSL_get_error(ssl_.get(), result));
}

TlsTransport::Outcome TlsTransport::ShutdownStep(bool& alertSent) {
    if (broken_ || !SSL_is_init_finished(ssl_.get())) return {Outcome::State::Finished, {}};
    if (!alertSent) {
        ERR_clear_error();
        const int result = SSL_shutdown(ssl_.get());
        if (result == 1) return {Outcome::State::Finished, {}};
        if (result < 0) return Blocked(SSL_get_error(ssl_.get(), result));
        alertSent = true;
    }
    unsigned char discard[16 * 1024];
    for (int read = 0; read < kDiscardsPerAttempt; ++read) {
        size_t got = 0;
        ERR_clear_error();
        const int result = SSL_read_ex(ssl_.get(), discard, sizeof discard, &got);
        if (result == 1) continue;
        const Outcome outcome = Blocked(SSL_get_error(ssl_.get(), result));
        if (outcome.error == asio::error::eof) return {Outcome::State::Finished, {}};
        return outcome;
    }
    return {Outcome::State::WantRead, {}};
}

} // namespace tesra
