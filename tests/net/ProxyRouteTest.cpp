#include "net/ProxyRoute.h"
#include "net/ProxyChoice.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

using Kind = ProxyRoute::Kind;

struct Url {
    const char* text;
    Kind kind;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
    bool remoteNames;
};

TEST(ProxyUrl, UsableFormsAreRead) {
    const Url urls[] = {
        // valid
        {"http://proxy.example:3128", Kind::HttpConnect, "proxy.example", 3128, "", "", true},
        {"socks5h://10.0.0.1:1080", Kind::Socks5, "10.0.0.1", 1080, "", "", true},
        {"socks5://10.0.0.1:9050", Kind::Socks5, "10.0.0.1", 9050, "", "", false},
        {"http://ada:s3cret@proxy:8080", Kind::HttpConnect, "proxy", 8080, "ada", "s3cret", true},
        {"socks5h://ada:p%40ss%3Aword@[::1]:1080", Kind::Socks5, "::1", 1080, "ada", "p@ss:word",
         true},
        // oddly formatted
        {"proxy.example:3128", Kind::HttpConnect, "proxy.example", 3128, "", "", true},
        {"HTTP://Proxy:3128/", Kind::HttpConnect, "Proxy", 3128, "", "", true},
        {"http://proxy", Kind::HttpConnect, "proxy", 80, "", "", true},
        {"socks5h://proxy", Kind::Socks5, "proxy", 1080, "", "", true},
        {"http://ada@proxy:1", Kind::HttpConnect, "proxy", 1, "ada", "", true},
        {"http://a@b:c@proxy:3128", Kind::HttpConnect, "proxy", 3128, "a@b", "c", true},
    };
    for (const Url& url : urls) {
        ProxyRoute route;
        std::string reason;
        ASSERT_TRUE(ParseProxyUrl(url.text, route, reason)) << url.text << ": " << reason;
        EXPECT_EQ(route.kind, url.kind) << url.text;
        EXPECT_EQ(route.host, url.host) << url.text;
        EXPECT_EQ(route.port, url.port) << url.text;
        EXPECT_EQ(route.user, url.user) << url.text;
        EXPECT_EQ(route.password, url.password) << url.text;
        EXPECT_EQ(route.remoteNames, url.remoteNames) << url.text;
        // The stored spelling reads back as the same route.
        ProxyRoute again;
        ASSERT_TRUE(ParseProxyUrl(ProxyUrl(route), again, reason)) << ProxyUrl(route);
        EXPECT_EQ(again, route) << ProxyUrl(route);
    }
}

TEST(ProxyUrl, UnusableFormsAreRefusedWithAReason) {
    const std::string texts[] = {
        "ftp://proxy:21",       "socks4://proxy:1080", "http://:3128",
        "http://proxy:0",       "http://proxy:65536",  "http://proxy:3128x",
        "http://proxy:",        "http://[::1:3128",    "http://pro xy:3128",
        "http://ada:%zz@proxy", "http://proxy;rm:1",   std::string("http://pro\0xy:1", 15),
        "http://[::1]x:1",
    };
    for (const std::string& text : texts) {
        ProxyRoute route;
        std::string reason;
        EXPECT_FALSE(ParseProxyUrl(text, route, reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
        EXPECT_TRUE(route.IsDirect()) << text;
    }
    ProxyRoute route;
    std::string reason;
    EXPECT_FALSE(ParseProxyUrl("socks5h://" + std::string(256, 'u') + ":p@proxy", route, reason));
}

TEST(ProxyUrl, MaskedFormNeverShowsThePassword) {
    ProxyRoute route;
    std::string reason;
    ASSERT_TRUE(ParseProxyUrl("http://ada:hunter2@proxy:3128", route, reason));
    EXPECT_EQ(MaskedProxyUrl(route), "http://ada:***@proxy:3128");
    const ProxyChoice choice{"http://ada:hunter2@proxy:3128", {}};
    EXPECT_EQ(choice.Describe(), "http://ada:***@proxy:3128");
    const ProxyChoice fromEnvironment{"", {{"https_proxy", "socks5h://u:hunter2@s:1080"}}};
    EXPECT_EQ(fromEnvironment.Describe(), "socks5h://u:***@s:1080 (from the environment)");
    const ProxyChoice broken{"http://ada:hunter2@proxy:99999", {}};
    EXPECT_EQ(broken.Describe().find("hunter2"), std::string::npos) << broken.Describe();
}

TEST(NoProxy, NamesMatchTheHostOrAnyNameUnderIt) {
    struct Case {
        const char* list;
        const char* host;
        bool matches;
    } const cases[] = {
        {"localhost", "localhost", true},
        {"example.com", "relay.example.com", true},
        {".example.com", "relay.example.com", true},
        {".example.com", "example.com", true},
        {"EXAMPLE.com", "Relay.Example.COM", true},
        {"a.test, example.com", "relay.example.com", true},
        {"a.test example.com", "relay.example.com", true},
        {"*", "anything.at.all", true},
        {"example.com", "badexample.com", false},
        {"relay.example.com", "example.com", false},
        {"", "localhost", false},
        {",,", "localhost", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoProxyMatches(c.list, c.host), c.matches) << c.list << " / " << c.host;
    }
}

TEST(ProxyChoice, TheSettingWinsOverTheEnvironmentAndNoProxyOnlyExemptsTheEnvironment) {
    const std::map<std::string, std::string> environment = {
        {"HTTPS_PROXY", "http://env-proxy:3128"},
        {"ALL_PROXY", "socks5h://all-proxy:1080"},
        {"NO_PROXY", "internal.test"}};
    struct Case {
        const char* setting;
        const char* host;
        const char* route; // its masked URL
    } const cases[] = {
        {"", "relay.example", "http://env-proxy:3128"},
        {"", "relay.internal.test", "direct"},
        {"direct", "relay.example", "direct"},
        {"socks5h://mine:1080", "relay.example", "socks5h://mine:1080"},
        {"socks5h://mine:1080", "relay.internal.test", "socks5h://mine:1080"},
    };
    for (const Case& c : cases) {
        ProxyRoute route;
        std::string reason;
        ASSERT_TRUE(ProxyChoice({c.setting, environment}).RouteTo(c.host, route, reason)) << reason;
        EXPECT_EQ(MaskedProxyUrl(route), c.route) << c.setting << " / " << c.host;
    }
    // Lower-case names come first, as other programs read them.
    ProxyRoute route;
    std::string reason;
    ASSERT_TRUE(
        ProxyChoice({"", {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}}})
            .RouteTo("relay", route, reason));
    EXPECT_EQ(route.host, "lower");
    ASSERT_TRUE(
        ProxyChoice({"", {{"all_proxy", "socks5h://all:1"}}}).RouteTo("relay", route, reason));
    EXPECT_EQ(route.host, "all");
    // A broken URL is never taken for "no proxy": nothing is sent anywhere.
    EXPECT_FALSE(
        ProxyChoice({"", {{"https_proxy", "gopher://x:1"}}}).RouteTo("relay", route, reason));
    EXPECT_NE(reason.find("environment"), std::string::npos) << reason;
}

} // namespace
} // namespace tesra
