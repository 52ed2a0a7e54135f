#include "tests/support/LinkFixture.h"
#include "tests/support/MachineTlsLevel.h"

namespace tesra {
namespace {

using std::chrono::seconds;
using test::Eventually;

// A relay the links must not trust: each link fails its handshake again
// and again, and no token or password digest ever leaves the program.
struct Relay {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const Relay& relay, std::ostream* out) { *out << relay.name; }

class UntrustedRelay : public test::LinkFixture, public ::testing::WithParamInterface<Relay> {};

TEST_P(UntrustedRelay, IsRefusedWithNoCredentialSent) {
    test::ExpectTheMachineTlsLevelOfThisRun();
    StartService(GetParam().arguments);
    links.Start();
    ASSERT_TRUE(
        Eventually([&] { return service->CountRelayEvents("tls-failed") >= 8; }, seconds(20)));
    EXPECT_EQ(service->CountRelayEvents("auth"), 0u);
    EXPECT_EQ(service->CountRelayEvents("auth-refused"), 0u);
    EXPECT_TRUE(service->Requests("/sign-in").empty());
    std::cout << "[figures] TLS: a relay with " << GetParam().name << " refused, "
              << service->CountRelayEvents("tls-failed") << " handshakes failed, "
              << service->CountRelayEvents("auth") + service->CountRelayEvents("auth-refused")
              << " credentials sent" << std::endl;
}

// A relay for another host name is refused in the link tests.
const Relay kRelays[] = {
    {"an untrusted authority", {"--relay-cert-profile", "untrusted"}},
    {"an expired certificate", {"--relay-cert-profile", "expired"}},
    {"TLS 1.0 only", {"--legacy-tls", "1.0"}},
    {"TLS 1.1 only", {"--legacy-tls", "1.1"}},
    {"no certificate and only suites that need none", {"--anonymous-tls"}},
};

std::string RelayName(const ::testing::TestParamInfo<Relay>& info) {
    const char* const names[] = {"UntrustedAuthority", "Expired", "Tls10", "Tls11",
                                 "NoCertificate"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Relays, UntrustedRelay, ::testing::ValuesIn(kRelays), RelayName);

} // namespace
} // namespace tesra
