#include "net/Dialer.h"
#include "net/HappyEyeballs.h"
#include "net/ProxyError.h"
#include "net/ProxyHandshake.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/SilentAddress.h"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include <mutex>

namespace tesra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using test::ScriptedProxy;

tcp::endpoint At(const char* address, uint16_t port) {
    return {asio::ip::make_address(address), port};
}

// A plain listener that accepts one connection on 127.0.0.1.
struct LiveListener {
    asio::io_context io;
    tcp::acceptor acceptor{io, At("127.0.0.1", 0)};
    uint16_t Port() const { return acceptor.local_endpoint().port(); }
};

TEST(HappyEyeballs, FamiliesAreTakenInTurnFromTheResolversFirstChoice) {
    const auto ordered = HappyEyeballs::Interleaved(
        {At("::1", 1), At("::2", 1), At("::3", 1), At("10.0.0.1", 1), At("10.0.0.2", 1)});
    const std::vector<tcp::endpoint> expected = {At("::1", 1), At("10.0.0.1", 1), At("::2", 1),
                                                 At("10.0.0.2", 1), At("::3", 1)};
    EXPECT_EQ(ordered, expected);
    EXPECT_EQ(HappyEyeballs::Interleaved({At("10.0.0.1", 1), At("::1", 1)}).front(),
              At("10.0.0.1", 1));
}

// The first address never answers (its connection request is dropped, so
// the kernel would wait minutes); the next is tried a moment later and
// wins, without waiting for the first to fail.
TEST(HappyEyeballs, AnAddressThatNeverAnswersDoesNotHoldTheNext) {
    test::SilentAddress silent;
    ASSERT_TRUE(silent.IsSilent()) << "no address could be made silent";
    LiveListener live;
    asio::io_context io;
    error_code outcome = asio::error::would_block;
    tcp::endpoint reached;
    auto eyeballs = std::make_shared<HappyEyeballs>(
        io, std::vector<tcp::endpoint>{At("::1", silent.Port()), At("127.0.0.1", live.Port())},
        [&](const error_code& error, tcp::socket socket) {
            outcome = error;
            if (!error) reached = socket.remote_endpoint();
        });
    eyeballs->Start();
    // Far below the kernel's own connect timeout (over a minute).
    io.run_for(std::chrono::seconds(20));
    EXPECT_FALSE(outcome) << outcome.message();
    EXPECT_EQ(reached, At("127.0.0.1", live.Port()));
    EXPECT_TRUE(silent.StillSilent()) << "the first address answered after all";
}

TEST(HappyEyeballs, EveryAddressFailingEndsWithTheLastFailure) {
    const uint16_t closed = test::FreeLoopbackPort();
    asio::io_context io;
    error_code outcome;
    bool called = false;
    std::make_shared<HappyEyeballs>(io, std::vector<tcp::endpoint>{At("127.0.0.1", closed)},
                                    [&](const error_code& error, tcp::socket) {
                                        outcome = error;
                                        called = true;
                                    })
        ->Start();
    io.run_for(std::chrono::seconds(20));
    ASSERT_TRUE(called);
    EXPECT_EQ(outcome, asio::error::connection_refused);
}

// What a proxy of the test's own received, and how the dial through it
// ended.
struct Dialled {
    error_code error;
    std::string failure;
    std::string received;
    bool connected = false;
};

Dialled DialThrough(const std::string& url, const ScriptedProxy::Session& script,
                    std::string& received) {
    ProxyRoute route;
    std::string reason;
    EXPECT_TRUE(ParseProxyUrl(url, route, reason)) << reason;
    Dialled result;
    asio::io_context io;
    auto dialer = std::make_shared<Dialer>(io);
    {
        ScriptedProxy proxy(script);
        route.host = "127.0.0.1";
        route.port = proxy.Port();
        dialer->Dial("relay.example", 30603, route, [&](const error_code& error, tcp::socket s) {
            result.error = error;
            result.connected = s.is_open();
        });
        io.run_for(std::chrono::seconds(20));
    }
    result.failure = dialer->FailureText();
    result.received = received;
    return result;
}

// One turn of a proxy of the test's own: it reads `expect` bytes (a
// request head when zero), then answers.
struct Turn {
    size_t expect;
    std::string answer;
};

bool ReceiveExactly(int socket, std::string& got, size_t expect) {
    got.assign(expect, '\0');
    size_t have = 0;
    while (have < expect) {
        const ssize_t n = ::recv(socket, got.data() + have, expect - have, 0);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    got.resize(have);
    return have == expect;
}

// A script that takes its turns, recording what the program sent, then
// closes.
ScriptedProxy::Session Answering(std::string& received, std::mutex& lock, std::vector<Turn> turns) {
    return [&received, &lock, turns](int socket) {
        for (const Turn& turn : turns) {
            std::string got;
            const bool whole = turn.expect == 0 ? ScriptedProxy::ReadHead(socket, got)
                                                : ReceiveExactly(socket, got, turn.expect);
            {
                std::lock_guard<std::mutex> guard(lock);
                received += got;
            }
            if (!whole) return;
            ScriptedProxy::SendText(socket, turn.answer);
        }
    };
}

TEST(ProxyHandshake, HttpConnectAsksForTheTargetAndReadsTheProxysAnswer) {
    struct Case {
        const char* url;
        const char* answer;
        int proxyError; // 0 for a tunnel
    } const cases[] = {
        {"http://p:1", "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n", 0},
        {"http://p:1", "HTTP/1.0 200 OK\r\n\r\n", 0},
        {"http://p:1", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         static_cast<int>(ProxyError::AsksForCredentials)},
        {"http://ada:wrong@p:1", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         static_cast<int>(ProxyError::CredentialsRefused)},
        {"http://ada:wrong@p:1", "HTTP/1.0 401 Unauthorized\r\n\r\n<html>refused</html>",
         static_cast<int>(ProxyError::CredentialsRefused)},
        {"http://p:1", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nno no",
         static_cast<int>(ProxyError::Refused)},
        {"http://p:1", "SSH-2.0-OpenSSH\r\n\r\n", static_cast<int>(ProxyError::Malformed)},
        {"http://p:1", "HTTP/1.1 200 OK\r\n\r\nextra bytes",
         static_cast<int>(ProxyError::Malformed)},
        {"http://p:1", "", static_cast<int>(ProxyError::Closed)},
        {"http://p:1", "HTTP/1.1 200 Conn", static_cast<int>(ProxyError::Closed)},
    };
    for (const Case& c : cases) {
        std::string received;
        std::mutex lock;
        const Dialled dialled =
            DialThrough(c.url, Answering(received, lock, {{0, c.answer}}), received);
        if (c.proxyError == 0) {
            EXPECT_FALSE(dialled.error) << c.answer << ": " << dialled.failure;
            EXPECT_TRUE(dialled.connected) << c.answer;
        } else {
            EXPECT_EQ(dialled.error, error_code(c.proxyError, ProxyErrorCategory())) << c.answer;
            EXPECT_NE(dialled.failure.find(dialled.error.message()), std::string::npos)
                << dialled.failure;
        }
        EXPECT_EQ(dialled.received.rfind("CONNECT relay.example:30603 HTTP/1.1\r\n"
                                         "Host: relay.example:30603\r\n",
                                         0),
                  0u)
            << dialled.received;
        const bool offers = std::string(c.url).find('@') != std::string::npos;
        // ada:wrong in Base64.
        EXPECT_EQ(dialled.received.find("Proxy-Authorization: Basic YWRhOndyb25n\r\n") !=
                      std::string::npos,
                  offers)
            << dialled.received;
        EXPECT_EQ(dialled.failure.find("wrong"), std::string::npos) << dialled.failure;
    }
}

TEST(ProxyHandshake, SocksAsksTheProxyToResolveTheNameAndSendsCredentialsOnlyWhenAsked) {
    const std::string noAuth("\x05\x00", 2);
    const std::string userPassword("\x05\x02", 2);
    const std::string authOk("\x01\x00", 2);
    const std::string connected("\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38", 10);
    const std::string connectedByName("\x05\x00\x00\x03\x05relay\x04\x38", 12);
    // CONNECT to the name relay.example, port 30603.
    const std::string request = std::string("\x05\x01\x00\x03\x0drelay.example\x77\x8b", 20);
    const std::string greeting("\x05\x01\x00", 3);
    const std::string greetingWithCredentials("\x05\x01\x02", 3);
    const std::string credentials("\x01\x03"
                                  "ada\x02pw",
                                  8);
    const auto refused = static_cast<int>(ProxyError::Refused);
    const auto malformed = static_cast<int>(ProxyError::Malformed);
    struct Case {
        const char* url;
        std::vector<Turn> turns;
        int proxyError; // 0 for a tunnel
        std::string sent;
    } const cases[] = {
        {"socks5h://p:1", {{3, noAuth}, {20, connected}}, 0, greeting + request},
        {"socks5h://p:1", {{3, noAuth}, {20, connectedByName}}, 0, greeting + request},
        {"socks5h://ada:pw@p:1",
         {{3, userPassword}, {8, authOk}, {20, connected}},
         0,
         greetingWithCredentials + credentials + request},
        {"socks5h://p:1",
         {{3, std::string("\x05\xff", 2)}},
         static_cast<int>(ProxyError::AsksForCredentials),
         greeting},
        {"socks5h://ada:pw@p:1",
         {{3, userPassword}, {8, std::string("\x01\x01", 2)}},
         static_cast<int>(ProxyError::CredentialsRefused),
         greetingWithCredentials + credentials},
        {"socks5h://p:1",
         {{3, noAuth}, {20, std::string("\x05\x05\x00\x01", 4) + std::string(6, '\0')}},
         refused,
         greeting + request},
        {"socks5h://p:1", {{3, std::string("\x04\x00", 2)}}, malformed, greeting},
        {"socks5h://p:1",
         {{3, noAuth}, {20, std::string("\x05\x00\x00\x09\x00", 5)}},
         malformed,
         greeting + request},
        {"socks5h://p:1",
         {{3, noAuth}, {20, ""}},
         static_cast<int>(ProxyError::Closed),
         greeting + request},
    };
    for (const Case& c : cases) {
        std::string received;
        std::mutex lock;
        const Dialled dialled = DialThrough(c.url, Answering(received, lock, c.turns), received);
        if (c.proxyError == 0) {
            EXPECT_FALSE(dialled.error) << c.url << ": " << dialled.failure;
            EXPECT_TRUE(dialled.connected);
        } else {
            EXPECT_EQ(dialled.error, error_code(c.proxyError, ProxyErrorCategory()))
                << c.url << ": " << dialled.error.message();
        }
        EXPECT_EQ(dialled.received, c.sent) << c.url;
    }
}

TEST(Dialer, AProxyThatNeverAnswersIsReportedAsStalledAtTheDeadline) {
    Dialer::SetDeadlineForTesting(std::chrono::milliseconds(500));
    std::atomic<bool> asked{false};
    std::string received;
    const Dialled dialled = DialThrough(
        "http://p:1",
        [&](int socket) {
            std::string head;
            asked = ScriptedProxy::ReadHead(socket, head);
            // Says nothing until the program gives up and closes.
            char byte;
            while (::recv(socket, &byte, 1, 0) > 0) {
            }
        },
        received);
    Dialer::SetDeadlineForTesting(std::chrono::milliseconds(0));
    EXPECT_TRUE(asked) << "the proxy never got the request";
    EXPECT_EQ(dialled.error,
              error_code(static_cast<int>(ProxyError::Stalled), ProxyErrorCategory()));
    EXPECT_NE(dialled.failure.find("the proxy did not answer in time"), std::string::npos)
        << dialled.failure;
}

TEST(Dialer, AProxyThatCannotBeReachedIsNamedInTheFailure) {
    const uint16_t closed = test::FreeLoopbackPort();
    ProxyRoute route;
    std::string reason;
    ASSERT_TRUE(
        ParseProxyUrl("http://ada:hunter2@127.0.0.1:" + std::to_string(closed), route, reason));
    std::string failure;
    EXPECT_EQ(DialAndWait("relay.example", 30603, route, failure), -1);
    EXPECT_NE(failure.find("cannot reach the proxy 127.0.0.1:" + std::to_string(closed)),
              std::string::npos)
        << failure;
    EXPECT_EQ(failure.find("hunter2"), std::string::npos);
}

} // namespace
} // namespace tesra
