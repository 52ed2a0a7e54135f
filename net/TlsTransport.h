#pragma once

#include "net/TlsSocketLayer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tesra {

// TLS driven straight on a non-blocking socket: OpenSSL reads and writes
// the socket itself, into and out of the caller's buffers, and the reactor
// only says when the socket is ready. No copy through an intermediate
// buffer pair, and a large write goes out record after record in one step.
//
// One read and one write may be under way at once. Every completion runs
// on the context's thread, never inside the call that started it, and
// reports the outcome as the link's other operations do: `eof` for the
// peer's closing alert, `stream_truncated` for a connection cut without
// one, `operation_aborted` for a cancelled wait.
class TlsTransport : public std::enable_shared_from_this<TlsTransport> {
public:
    using Done = std::function<void(const boost::system::error_code&)>;

    // `context` holds the trust and protocol rules and must outlive the
    // transport.
    TlsTransport(boost::asio::io_context& io, SSL_CTX* context);
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    boost::asio::ip::tcp::socket& Socket() { return socket_; }
    SSL* Native() { return ssl_.get(); }

    // The name sent in the handshake (unless it is an address) and the
    // name or address the peer's certificate must be for. False when it
    // could not be set (an empty name included); the transport must then
    // not be used.
    bool ExpectPeer(const std::string& host);

    // Each once the socket is connected.
    void AsyncHandshake(Done done);
    void AsyncWriteAll(const void* data, size_t size, Done done);
    void AsyncReadExactly(void* data, size_t size, Done done);
    // Sends the closing alert, then waits for the peer's, dropping any
    // data that comes before it.
    void AsyncShutdown(Done done);

    // Ends the pending waits with `operation_aborted`.
    void Cancel();
    void Close();

private:
    // What one attempt at an operation came to.
    struct Outcome {
        enum class State { Finished, WantRead, WantWrite } state;
        boost::system::error_code error;
    };
    struct Operation {
        std::function<Outcome()> attempt;
        Done done;
    };
    using OperationPtr = std::shared_ptr<Operation>;

    void Begin(std::function<Outcome()> attempt, Done done);
    template <typename Byte, typename Call>
    std::function<Outcome()> Transfer(Byte* bytes, size_t size, Call call);
    Outcome Drain();
    // Attempts until the operation finishes or must wait for the socket.
    void Drive(const OperationPtr& operation, bool fromCaller);
    // The outcome of a call that returned `result` with SSL_get_error's
    // answer `sslError`; marks the connection broken on a fatal error.
    Outcome Blocked(int sslError);
    Outcome Handshake();
    Outcome ShutdownStep(bool& alertSent);

    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::socket socket_;
    // Declared before the connection, whose BIO uses it, so that it goes
    // after it.
    std::unique_ptr<TlsSocketLayer> layer_;
    std::unique_ptr<SSL, SslFree> ssl_;
    // After a fatal error OpenSSL must not be asked to close politely.
    bool broken_ = false;
};

using TlsTransportPtr = std::shared_ptr<TlsTransport>;

} // namespace tesra
