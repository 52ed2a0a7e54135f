#include "net/TlsTransport.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

namespace tesra {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using test::LoopbackTlsServer;
using test::TestCertificate;

constexpr auto kWait = std::chrono::seconds(10);

// A transport connected to a loopback server, and the context it runs on.
class Client {
public:
    Client(const TestCertificate& trusted, uint16_t port, const std::string& host = "localhost")
        : context_(test::ClientContextTrusting(trusted)),
          transport_(std::make_shared<TlsTransport>(io_, context_.get())) {
        EXPECT_TRUE(transport_->ExpectPeer(host));
        transport_->Socket().connect({asio::ip::make_address("127.0.0.1"), port});
    }

    TlsTransport& Transport() { return *transport_; }

    // A completion that records its outcome, and checks that it did not
    // run inside the call that started it.
    TlsTransport::Done Record(std::optional<error_code>& outcome) {
        return [this, &outcome](const error_code& error) {
            EXPECT_FALSE(starting_) << "completed inside the call that started it";
            outcome = error;
        };
    }

    // Starts operations through `start`, then runs the context until each
    // given outcome is in (or the wait is over).
    template <typename Start>
    void Run(Start start, std::initializer_list<std::optional<error_code>*> outcomes) {
        starting_ = true;
        start();
        starting_ = false;
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (auto* outcome : outcomes) {
            while (!*outcome && io_.run_one_until(deadline) > 0) {
            }
        }
    }

    error_code Handshake() {
        std::optional<error_code> outcome;
        Run([&] { transport_->AsyncHandshake(Record(outcome)); }, {&outcome});
        return outcome.value_or(asio::error::timed_out);
    }

    error_code ReadExactly(void* data, size_t size) {
        std::optional<error_code> outcome;
        Run([&] { transport_->AsyncReadExactly(data, size, Record(outcome)); }, {&outcome});
        return outcome.value_or(asio::error::timed_out);
    }

private:
    asio::io_context io_;
    std::shared_ptr<SSL_CTX> context_;
    std::shared_ptr<TlsTransport> transport_;
    bool starting_ = false;
};

std::vector<unsigned char> RandomBytes(size_t size) {
    std::mt19937 generator(7);
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

// A server that reads until the client's closing alert.
void WaitForTheClientToGo(SSL* ssl) {
    unsigned char byte;
    while (test::ReadAll(ssl, &byte, 1)) {
    }
}

// Frames of many records go out and come back at once, byte for byte: a
// write and a read under way together on one connection.
TEST(TlsTransport, MovesLargeBuffersBothWaysAtOnce) {
    constexpr size_t kSize = 8 * 1024 * 1024 + 333;
    const TestCertificate certificate("DNS:localhost");
    LoopbackTlsServer server(certificate, [](SSL* ssl) {
        std::vector<unsigned char> chunk(100 * 1000);
        for (size_t left = kSize; left > 0;) {
            const size_t size = std::min(left, chunk.size());
            if (!test::ReadAll(ssl, chunk.data(), size) ||
                !test::WriteAll(ssl, chunk.data(), size)) {
                return;
            }
            left -= size;
        }
    });
    Client client(certificate, server.Port());
    ASSERT_FALSE(client.Handshake());

    const auto sent = RandomBytes(kSize);
    std::vector<unsigned char> received(kSize);
    std::optional<error_code> wrote;
    std::optional<error_code> read;
    client.Run(
        [&] {
            client.Transport().AsyncWriteAll(sent.data(), sent.size(), client.Record(wrote));
            client.Transport().AsyncReadExactly(received.data(), received.size(),
                                                client.Record(read));
        },
        {&wrote, &read});
    ASSERT_TRUE(wrote && read);
    EXPECT_FALSE(*wrote) << wrote->message();
    EXPECT_FALSE(*read) << read->message();
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(server.Finish(), "localhost");
}

// The peer's certificate must be for the expected name or address; a
// name travels in the handshake, an address does not.
TEST(TlsTransport, ChecksThePeersNameOrAddress) {
    struct Case {
        const char* certifiedFor;
        const char* expected;
        bool accepted;
        const char* nameSent;
    };
    const Case cases[] = {
        {"DNS:localhost", "localhost", true, "localhost"},
        {"DNS:elsewhere.test", "localhost", false, ""},
        {"DNS:localhost.elsewhere.test", "localhost", false, ""},
        {"IP:127.0.0.1", "127.0.0.1", true, ""},
        {"DNS:localhost", "127.0.0.1", false, ""},
        {"IP:127.0.0.2", "127.0.0.1", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certifiedFor) + " for " + c.expected);
        const TestCertificate certificate(c.certifiedFor);
        std::atomic<bool> served{false};
        LoopbackTlsServer server(certificate, [&](SSL*) { served = true; });
        Client client(certificate, server.Port(), c.expected);
        const error_code error = client.Handshake();
        EXPECT_EQ(!error, c.accepted) << error.message();
        client.Transport().Close();
        const std::string nameSent = server.Finish();
        EXPECT_EQ(served, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(nameSent, c.nameSent);
        }
    }
}

// A name that would turn the check off instead of making it is refused.
TEST(TlsTransport, ANameThatChecksNothingIsRefused) {
    asio::io_context io;
    const TestCertificate certificate("DNS:localhost");
    const auto context = test::ClientContextTrusting(certificate);
    TlsTransport transport(io, context.get());
    EXPECT_FALSE(transport.ExpectPeer(""));
    EXPECT_FALSE(transport.ExpectPeer(std::string("localhost\0.elsewhere.test", 25)));
    EXPECT_TRUE(transport.ExpectPeer("localhost"));
}

// A read that the peer ends says how: a closing alert is the end of the
// stream, a connection cut without one is a truncated stream.
TEST(TlsTransport, ReadsEndWithTheirCause) {
    struct Case {
        const char* name;
        LoopbackTlsServer::Session session;
        error_code expected;
    };
    const Case cases[] = {
        {"closing alert", [](SSL* ssl) { SSL_shutdown(ssl); }, asio::error::eof},
        {"cut", [](SSL*) {}, asio::ssl::error::stream_truncated},
        {"cut inside a record",
         [](SSL* ssl) {
             // Three of the eight bytes asked for, then nothing.
             test::WriteAll(ssl, "abc", 3);
         },
         asio::ssl::error::stream_truncated},
    };
    const TestCertificate certificate("DNS:localhost");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackTlsServer server(certificate, c.session);
        Client client(certificate, server.Port());
        ASSERT_FALSE(client.Handshake());
        unsigned char data[8];
        EXPECT_EQ(client.ReadExactly(data, sizeof data), c.expected);
    }
}

// A cancelled wait ends at once, and once the socket is closed nothing is
// read or written through its old descriptor number, even when a file now
// holds it.
TEST(TlsTransport, CancelledAndClosedTransportsTouchNothingElse) {
    const TestCertificate certificate("DNS:localhost");
    LoopbackTlsServer server(certificate, WaitForTheClientToGo);
    Client client(certificate, server.Port());
    ASSERT_FALSE(client.Handshake());

    unsigned char data[8];
    std::optional<error_code> read;
    std::optional<error_code> ignored;
    client.Run(
        [&] {
            client.Transport().AsyncReadExactly(data, sizeof data, client.Record(read));
            client.Transport().Cancel();
        },
        {&read});
    EXPECT_EQ(read, error_code(asio::error::operation_aborted));

    test::TempFolder temp;
    const std::string path = temp.Path("bystander");
    const int oldDescriptor = client.Transport().Socket().native_handle();
    client.Transport().Close();
    // The lowest free number is taken first; another thread may have taken
    // a lower one meanwhile, so files are opened until one gets it.
    std::vector<int> others;
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (file >= 0 && file != oldDescriptor && others.size() < 64) {
        others.push_back(file);
        file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    for (const int other : others)
        close(other);
    ASSERT_EQ(file, oldDescriptor) << "the test needs the old number reused";
    std::optional<error_code> wrote;
    client.Run([&] { client.Transport().AsyncWriteAll("stray", 5, client.Record(wrote)); },
               {&wrote});
    EXPECT_EQ(wrote, error_code(asio::error::bad_descriptor));
    struct stat status {};
    ASSERT_EQ(fstat(file, &status), 0);
    EXPECT_EQ(status.st_size, 0);
    close(file);
}

// Lets SIGPIPE through to this thread while it lives (a library the tests
// link blocks it for every thread it can).
class SigpipeLetThrough {
public:
    SigpipeLetThrough() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, &previous_);
    }
    ~SigpipeLetThrough() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SigpipeLetThrough(const SigpipeLetThrough&) = delete;
    SigpipeLetThrough& operator=(const SigpipeLetThrough&) = delete;

private:
    sigset_t previous_;
};

// Writing to a peer that has gone is a failed write, not a signal that
// ends the whole program.
TEST(TlsTransport, AWriteToAPeerThatLeftFailsAndTheProgramGoesOn) {
    const SigpipeLetThrough letThrough;
    const TestCertificate certificate("DNS:localhost");
    LoopbackTlsServer server(certificate, [](SSL*) {});
    Client client(certificate, server.Port());
    ASSERT_FALSE(client.Handshake());
    server.Finish(); // its socket is closed
    const auto data = RandomBytes(16 * 1024 * 1024);
    std::optional<error_code> wrote;
    client.Run(
        [&] { client.Transport().AsyncWriteAll(data.data(), data.size(), client.Record(wrote)); },
        {&wrote});
    ASSERT_TRUE(wrote);
    EXPECT_TRUE(*wrote);
}

// Closing sends the alert and waits for the peer's, dropping what the
// peer still sends before it.
TEST(TlsTransport, ShutdownExchangesClosingAlertsAndDropsLateData) {
    const TestCertificate certificate("DNS:localhost");
    std::atomic<bool> alertReceived{false};
    LoopbackTlsServer server(certificate, [&](SSL* ssl) {
        const auto late = RandomBytes(1024 * 1024);
        test::WriteAll(ssl, late.data(), late.size());
        WaitForTheClientToGo(ssl);
        alertReceived = (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
        SSL_shutdown(ssl);
    });
    Client client(certificate, server.Port());
    ASSERT_FALSE(client.Handshake());
    std::optional<error_code> closed;
    client.Run([&] { client.Transport().AsyncShutdown(client.Record(closed)); }, {&closed});
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed) << closed->message();
    server.Finish();
    EXPECT_TRUE(alertReceived);
}

} // namespace
} // namespace tesra
