// The links and the API calls through real proxies, and through proxies
// of the test's own that misbehave: TLS stays end to end with the relay
// and the service, and every failure is said plainly.
#include "app/AccountSession.h"
#include "app/ServiceEndpoints.h"
#include "net/Dialer.h"
#include "net/ProxyChoice.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/Required.h"

#include <openssl/err.h>

namespace tesra {
namespace {

using std::chrono::seconds;
using test::Eventually;
using test::RealProxy;
using test::ScriptedProxy;

const char* const kProxyUser = "courier";
const char* const kProxyPassword = "pr0xy-s3cret";

class ThroughAProxy : public test::LinkFixture {
protected:
    void TearDown() override {
        LinkFixture::TearDown();
        UseProxyChoice({});
        Dialer::SetDeadlineForTesting(std::chrono::milliseconds(0));
        ServiceEndpoints endpoints = CurrentServiceEndpoints();
        endpoints.apiHost = hostsBefore_.apiHost;
        endpoints.relayHost = hostsBefore_.relayHost;
        UseServiceEndpoints(endpoints);
    }

    // A real proxy in a folder of its own.
    std::unique_ptr<RealProxy> Proxy(RealProxy::Kind kind, const std::string& user = "",
                                     const std::string& password = "") {
        return std::make_unique<RealProxy>(kind, temp.MakeFolder("proxy"), user, password);
    }

    std::string LastError() const { return activity->Read().lastError; }

    const ServiceEndpoints hostsBefore_ = CurrentServiceEndpoints();

    // microsocks tries only the first address of a name: where localhost
    // names ::1 first, it would find nothing of the service, which listens
    // on 127.0.0.1 (and whose certificate names that address too).
    void UseServiceByAddress() {
        ServiceEndpoints endpoints = CurrentServiceEndpoints();
        endpoints.apiHost = "127.0.0.1";
        endpoints.relayHost = "127.0.0.1";
        UseServiceEndpoints(endpoints);
        UseCurrentSettings();
    }

    bool FailsWith(const std::string& text) {
        return Eventually([&] { return LastError().find(text) != std::string::npos; }, seconds(20));
    }
};

#define REQUIRE_PROXY(proxy)                                                                       \
    do {                                                                                           \
        if (!(proxy)->IsReady())                                                                   \
            SKIP_UNLESS_REQUIRED("the proxy did not start: " + (proxy)->Log());                    \
    } while (false)

struct Route {
    const char* name;
    RealProxy::Kind kind;
    bool credentials;
    bool fromEnvironment;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class ThroughEachProxy : public ThroughAProxy, public ::testing::WithParamInterface<Route> {};

// All four links and the sign-in they need go through the proxy's
// tunnels, and the relay's and service's own certificates are checked.
TEST_P(ThroughEachProxy, LinksAndSignInGoThroughTheTunnel) {
    const Route route = GetParam();
    auto proxy =
        route.credentials ? Proxy(route.kind, kProxyUser, kProxyPassword) : Proxy(route.kind);
    REQUIRE_PROXY(proxy);
    StartService();
    if (route.kind == RealProxy::Kind::Socks5) UseServiceByAddress();
    const std::string url =
        route.credentials ? proxy->Url(kProxyUser, kProxyPassword) : proxy->Url();
    UseProxyChoice(route.fromEnvironment ? ProxyChoice{"", {{"https_proxy", url}}}
                                         : ProxyChoice{url, {}});
    StartLinks();
    ASSERT_TRUE(AuthenticatedLinks(LinkSet::kLinkCount)) << LastError() << "\n" << proxy->Log();
    EXPECT_FALSE(service->Requests("/sign-in").empty());
    // Four links and at least one sign-in.
    EXPECT_TRUE(Eventually([&] { return proxy->TunnelsOpened() >= LinkSet::kLinkCount + 1; }))
        << proxy->Log();
    EXPECT_NE(Ask(R"({"requestType":"List","path":"/"})").find("a.txt"), std::string::npos);
}

const Route kRoutes[] = {
    {"HttpConnectWithCredentials", RealProxy::Kind::HttpConnect, true, false},
    {"HttpConnectFromTheEnvironment", RealProxy::Kind::HttpConnect, false, true},
    {"Socks5WithCredentials", RealProxy::Kind::Socks5, true, false},
    {"Socks5FromTheEnvironment", RealProxy::Kind::Socks5, false, true},
};

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughEachProxy, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return std::string(info.param.name);
                         });

struct Refusal {
    const char* name;
    RealProxy::Kind kind;
    const char* givenPassword; // nullptr: no credentials offered
    const char* line;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedByTheProxy : public ThroughAProxy, public ::testing::WithParamInterface<Refusal> {};

// Nothing reaches the relay, the reason is said, and the password given is
// never part of it.
TEST_P(RefusedByTheProxy, NoLinkComesUpAndTheReasonIsPlain) {
    const Refusal refusal = GetParam();
    auto proxy = Proxy(refusal.kind, kProxyUser, kProxyPassword);
    REQUIRE_PROXY(proxy);
    StartService();
    const std::string url =
        refusal.givenPassword ? proxy->Url(kProxyUser, refusal.givenPassword) : proxy->Url();
    UseProxyChoice({url, {}});
    StartLinks();
    ASSERT_TRUE(FailsWith(refusal.line)) << LastError();
    EXPECT_EQ(service->CountRelayEvents("connected"), 0u);
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
    EXPECT_EQ(LastError().find("wrong-password"), std::string::npos) << LastError();
    EXPECT_EQ(CurrentProxyChoice().Describe().find("wrong-password"), std::string::npos);
}

const Refusal kRefusals[] = {
    {"HttpConnectWithoutCredentials", RealProxy::Kind::HttpConnect, nullptr,
     "the proxy asks for credentials"},
    {"HttpConnectWrongPassword", RealProxy::Kind::HttpConnect, "wrong-password",
     "the proxy refused the credentials"},
    {"Socks5WithoutCredentials", RealProxy::Kind::Socks5, nullptr,
     "the proxy asks for credentials"},
    {"Socks5WrongPassword", RealProxy::Kind::Socks5, "wrong-password",
     "the proxy refused the credentials"},
};

INSTANTIATE_TEST_SUITE_P(Proxies, RefusedByTheProxy, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// A proxy that names the relay in no_proxy is left alone; the same proxy
// carries a connection that is not exempted.
TEST_F(ThroughAProxy, NoProxyNamingTheRelayGoesStraight) {
    auto proxy = Proxy(RealProxy::Kind::HttpConnect);
    REQUIRE_PROXY(proxy);
    StartService();
    UseProxyChoice({"", {{"https_proxy", proxy->Url()}, {"no_proxy", "example.test,localhost"}}});
    StartLinks();
    ASSERT_TRUE(AuthenticatedLinks(LinkSet::kLinkCount)) << LastError();
    EXPECT_EQ(proxy->TunnelsOpened(), 0u) << proxy->Log();
    // The proxy would have carried them: one connection through it shows.
    ProxyRoute route;
    std::string failure;
    ASSERT_TRUE(ParseProxyUrl(proxy->Url(), route, failure));
    const int socket =
        DialAndWait("localhost", CurrentServiceEndpoints().relayPort, route, failure);
    EXPECT_GE(socket, 0) << failure;
    ::close(socket);
    EXPECT_TRUE(Eventually([&] { return proxy->TunnelsOpened() == 1; })) << proxy->Log();
}

// The proxy says yes, then ends the connection before the relay's
// handshake: each link fails and tries again later, sending nothing.
TEST_F(ThroughAProxy, AProxyThatClosesAfterConnectIsTriedAgainLater) {
    std::atomic<size_t> tunnelsPromised{0};
    ScriptedProxy proxy([&](int socket) {
        std::string head;
        if (!ScriptedProxy::ReadHead(socket, head)) return;
        ScriptedProxy::SendText(socket, "HTTP/1.1 200 Connection established\r\n\r\n");
        ++tunnelsPromised;
    });
    StartService();
    UseProxyChoice({"http://127.0.0.1:" + std::to_string(proxy.Port()), {}});
    StartLinks();
    // More connections than links: they were tried again.
    ASSERT_TRUE(Eventually([&] { return tunnelsPromised > LinkSet::kLinkCount; }, seconds(20)));
    EXPECT_FALSE(LastError().empty());
    EXPECT_EQ(activity->Read().linksUp, 0);
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
}

TEST_F(ThroughAProxy, AProxyThatStallsIsGivenUpAtTheDeadline) {
    Dialer::SetDeadlineForTesting(std::chrono::milliseconds(500));
    std::atomic<size_t> asked{0};
    ScriptedProxy proxy([&](int socket) {
        std::string head;
        if (ScriptedProxy::ReadHead(socket, head)) ++asked;
        char byte;
        while (::recv(socket, &byte, 1, 0) > 0) {
        }
    });
    StartService();
    UseProxyChoice({"http://127.0.0.1:" + std::to_string(proxy.Port()), {}});
    StartLinks();
    ASSERT_TRUE(FailsWith("the proxy did not answer in time")) << LastError();
    EXPECT_GE(asked, 1u);
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
}

// A proxy that answers the handshake itself, with a certificate for the
// right name from an authority nobody trusts: refused, by the links and
// by the API calls, before any credential or request is sent.
TEST_F(ThroughAProxy, AProxyOfferingItsOwnCertificateIsRefused) {
    const test::TestCertificate own("DNS:localhost");
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_use_certificate(context.get(), own.Certificate());
    SSL_CTX_use_PrivateKey(context.get(), own.Key());
    std::atomic<size_t> handshakesTried{0};
    std::atomic<size_t> handshakesCompleted{0};
    ScriptedProxy proxy([&](int socket) {
        std::string head;
        if (!ScriptedProxy::ReadHead(socket, head)) return;
        ScriptedProxy::SendText(socket, "HTTP/1.1 200 Connection established\r\n\r\n");
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
        SSL_set_fd(ssl.get(), socket);
        ++handshakesTried;
        if (SSL_accept(ssl.get()) == 1) ++handshakesCompleted;
        ERR_clear_error();
    });
    StartService();
    UseProxyChoice({"http://127.0.0.1:" + std::to_string(proxy.Port()), {}});
    StartLinks();
    ASSERT_TRUE(Eventually([&] { return handshakesTried >= LinkSet::kLinkCount; }, seconds(20)));
    const size_t beforeSignIn = handshakesTried;
    EXPECT_NE(AccountSession::SignIn(), StatusCode::OK);
    EXPECT_GT(handshakesTried, beforeSignIn) << "the sign-in never tried the proxy";
    EXPECT_EQ(handshakesCompleted, 0u);
    EXPECT_TRUE(service->Requests("/sign-in").empty());
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
}

} // namespace
} // namespace tesra
