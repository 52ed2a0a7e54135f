/*
 * Runs sign-in and the requests built on it against a local service, then checks both the status
 * returned and what the service recorded. Faults set for a route make the service answer badly,
 * and the number of recorded requests shows whether the client tried again. The later fixtures
 * start a service whose TLS must be refused, or none at all, and expect an exception status with
 * nothing recorded.
 */
#include "api/ClientContext.h"
#include "api/RequestAuth.h"
#include "api/RequestCurrentVersion.h"
#include "api/RequestUnlinkStorage.h"
#include "app/AccountSession.h"
#include "link/JsonDocument.h"
#include "tests/api/ServiceFixture.h"
#include "tests/support/MachineTlsLevel.h"

#include <future>
#include <openssl/objects.h>
#include <openssl/ssl.h>

namespace tesra {
namespace {

using test::LocalService;
using test::RecordedRequest;

// Keeps the order of the body, so that tests can check the sequence of members as well as their
// presence. A body that is not a JSON object gives an empty list.
std::vector<std::string> MemberNames(const std::string& body) {
    JsonDocument document;
    std::vector<std::string> names;
    if (document.Parse(body) && document.IsObject()) {
        for (const auto& member : document.Root().GetObject()) {
            names.emplace_back(member.name.GetString());
        }
    }
    return names;
}

std::string Member(const std::string& body, const std::string& name) {
    JsonDocument document;
    document.Parse(body);
    return document.GetString(name);
}

// Puts `rule` into the JSON as it is, so it must be one or more members without braces. Route
// "/sign-in" with "status": 500 gives {"rules": [{"route": "/sign-in", "status": 500}]}.
std::string Fault(const std::string& route, const std::string& rule) {
    return "{\"rules\": [{\"route\": \"" + route + "\", " + rule + "}]}";
}

// Whatever the system's OpenSSL configuration allows, the API's suites all
// authenticate the server and encipher: no anonymous or null suite.
TEST(ApiContext, OffersNoAnonymousOrNullSuite) {
    SSL_CTX* context = SharedClientContext()->sslContext();
    STACK_OF(SSL_CIPHER)* suites = SSL_CTX_get_ciphers(context);
    ASSERT_NE(suites, nullptr);
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_GT(sk_SSL_CIPHER_num(suites), 0);
    for (int i = 0; i < sk_SSL_CIPHER_num(suites); ++i) {
        const SSL_CIPHER* suite = sk_SSL_CIPHER_value(suites, i);
        // OpenSSL reports NID_auth_null for an anonymous suite. A TLS 1.3 suite, which does not
        // fix the kind of authentication, reports another value and passes.
        EXPECT_NE(SSL_CIPHER_get_auth_nid(suite), NID_auth_null) << SSL_CIPHER_get_name(suite);
        // NID_undef is what OpenSSL gives for a suite that does not encrypt.
        EXPECT_NE(SSL_CIPHER_get_cipher_nid(suite), NID_undef) << SSL_CIPHER_get_name(suite);
    }
}

class ApiClient : public test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        StartService();
    }
};

// The body is compared as one text, so a change in member order, indentation or spacing fails here
// as surely as a changed value. The password itself is not in it, only its digest.
TEST_F(ApiClient, SignsInWithTheCommonMembersThenTheCredentials) {
    ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
    EXPECT_TRUE(AccountSession::IsSignedIn());
    EXPECT_FALSE(AccountSession::Token().empty());
    const auto requests = service->Requests("/sign-in");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{\n"
                                "    \"client\": \"Brumet\",\n"
                                "    \"version\": \"1.3.442.0\",\n"
                                "    \"os\": \"windows\",\n"
                                "    \"module\": \"brumet\",\n"
                                "    \"cpuArchitecture\": \"x64\",\n"
                                "    \"email\": \"ada@example.com\",\n"
                                "    \"passwordHash\": \"" +
                                    PasswordDigest(LocalService::Password()) +
                                    "\"\n"
                                    "}");
}

// A refused sign-in must stay at one request. Other calls answer a refusal with a new sign-in and
// a retry, which would be of no use here.
TEST_F(ApiClient, RefusedSignInIsAnHttpErrorAndIsNotRetried) {
    Config::SetPasswordHash(PasswordDigest("wrong"));
    EXPECT_EQ(AccountSession::SignIn(), StatusCode::HttpError);
    EXPECT_FALSE(AccountSession::IsSignedIn());
    EXPECT_EQ(service->Requests("/sign-in").size(), 1u);
}

// Runs the request directly rather than through AccountSession. An empty or absent token has a
// status of its own, while a number in its place is accepted. The text "null" is valid JSON but no
// object, so it counts as invalid, and so does a body cut in the middle of a string.
TEST_F(ApiClient, SignInAnswersThatAreNotUsable) {
    const struct {
        std::string rule;
        StatusCode status;
    } cases[] = {
        {"\"status\": 200, \"json\": {}", StatusCode::TokenDoesNotExist},
        {"\"status\": 200, \"json\": {\"token\": \"\"}", StatusCode::TokenDoesNotExist},
        {"\"status\": 200, \"json\": {\"token\": 5}", StatusCode::OK},
        {"\"status\": 200, \"body\": \"not json\"", StatusCode::InvalidJson},
        {"\"status\": 200, \"body\": \"null\"", StatusCode::InvalidJson},
        {"\"status\": 200, \"body\": \"{\\\"token\\\": \"", StatusCode::InvalidJson},
        {"\"status\": 209", StatusCode::HttpError},
        {"\"status\": 500", StatusCode::HttpError},
        {"\"drop\": true", StatusCode::HttpException},
    };
    for (const auto& c : cases) {
        service->SetFaults(Fault("/sign-in", c.rule));
        RequestAuth request;
        request.SetEmail(LocalService::Email());
        request.SetPasswordHash(PasswordDigest(LocalService::Password()));
        EXPECT_EQ(request.Run(), c.status) << c.rule;
    }
    // One request for each of the nine cases: neither the 500 nor the dropped connection led to a
    // second try.
    EXPECT_EQ(service->Requests("/sign-in").size(), std::size(cases));
}

// The cases sit on the edges of the rule: 208 is the last of the range and 209 the first outside
// it, while 226 is accepted by itself. A redirect such as 301 is an error like 404.
TEST_F(ApiClient, SuccessStatusesAreTwoHundredToTwoHundredEightAndTwoTwentySix) {
    const struct {
        int httpStatus;
        StatusCode status;
    } cases[] = {{204, StatusCode::OK},        {208, StatusCode::OK},
                 {226, StatusCode::OK},        {209, StatusCode::HttpError},
                 {404, StatusCode::HttpError}, {301, StatusCode::HttpError}};
    ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
    for (const auto& c : cases) {
        service->SetFaults(Fault("/unlink-storage", "\"status\": " + std::to_string(c.httpStatus)));
        EXPECT_EQ(RequestUnlinkStorage().Run(), c.status) << c.httpStatus;
    }
}

// No sign-in is made beforehand, so the request has to get its token by itself. The expected token
// is therefore read from the session after the run.
TEST_F(ApiClient, UnlinkSendsTheTokenBodyAndTheUpperCaseStorageId) {
    ASSERT_EQ(RequestUnlinkStorage().Run(), StatusCode::OK);
    const auto requests = service->Requests("/unlink-storage");
    ASSERT_EQ(requests.size(), 1u);
    // The mode, the token and the request's own member follow the common ones, in this order.
    const std::vector<std::string> order = {"client",          "version", "os",    "module",
                                            "cpuArchitecture", "mode",    "token", "storageId"};
    EXPECT_EQ(MemberNames(requests[0].body), order);
    EXPECT_EQ(Member(requests[0].body, "storageId"), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(Member(requests[0].body, "token"), AccountSession::Token());
    EXPECT_EQ(Member(requests[0].body, "mode"), "public");
}

// The comparison is case-sensitive: "internal" gives internal, while "Internal" falls back to
// public.
TEST_F(ApiClient, ModeIsInternalOnlyForTheExactStoredWord) {
    for (const char* stored : {"internal", "Internal"}) {
        test::WriteWholeFile(temp.Path("appdata/config.json"),
                             std::string("{\"releaseMode\": \"") + stored + "\"}");
        ASSERT_TRUE(Config::Load(temp.Path("appdata/config.json")));
        // The file just loaded holds nothing but the release mode, so the credentials have to be
        // set again after each load.
        Config::SetEmail(LocalService::Email());
        Config::SetPasswordHash(PasswordDigest(LocalService::Password()));
        RequestCurrentVersion request;
        ASSERT_EQ(request.Run(), StatusCode::OK);
        const auto requests = service->Requests("/latest-release");
        ASSERT_FALSE(requests.empty());
        // The service keeps the requests of both turns, so the last one belongs to this turn.
        EXPECT_EQ(Member(requests.back().body, "mode"),
                  std::string(stored) == "internal" ? "internal" : "public");
    }
}

// A 500 is treated like 401 and 403 here: each leads to a new sign-in and one more try with the
// new token.
TEST_F(ApiClient, AnAuthorisationFailureLeadsToExactlyOneNewSignInAndOneRetry) {
    for (int httpStatus : {401, 403, 500}) {
        ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
        const std::string oldToken = AccountSession::Token();
        // Recorded requests add up over the three turns, so each turn compares with the counts
        // taken before it.
        const size_t signInsBefore = service->Requests("/sign-in").size();
        const size_t releasesBefore = service->Requests("/latest-release").size();
        // The fault is used up by the first request, so the retry gets the normal answer.
        service->SetFaults(
            Fault("/latest-release", "\"times\": 1, \"status\": " + std::to_string(httpStatus)));
        RequestCurrentVersion request;
        EXPECT_EQ(request.Run(), StatusCode::OK) << httpStatus;
        EXPECT_EQ(service->Requests("/sign-in").size(), signInsBefore + 1) << httpStatus;
        const auto releases = service->Requests("/latest-release");
        // Two more requests: the one that failed and its retry.
        ASSERT_EQ(releases.size(), releasesBefore + 2) << httpStatus;
        const RecordedRequest& retry = releases.back();
        // The token must still be the last member and hold the new value. A retry that sent the
        // first body again would carry the old token and fail the check below.
        EXPECT_EQ(MemberNames(retry.body).back(), "token");
        EXPECT_EQ(Member(retry.body, "token"), AccountSession::Token());
        EXPECT_NE(Member(retry.body, "token"), oldToken);
    }
}

// With both tries refused, the second failure goes back to the caller. The two sign-ins are the
// one made here and the one between the tries, so there is no third round.
TEST_F(ApiClient, ASecondAuthorisationFailureIsReturned) {
    ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
    service->SetFaults(Fault("/latest-release", "\"times\": 2, \"status\": 401"));
    RequestCurrentVersion request;
    EXPECT_EQ(request.Run(), StatusCode::HttpError);
    EXPECT_EQ(service->Requests("/latest-release").size(), 2u);
    EXPECT_EQ(service->Requests("/sign-in").size(), 2u);
}

// The status word is checked first and must match exactly, so "ok" is refused although the version
// beside it is good. After that the version must be an object with a checksum that is not empty.
TEST_F(ApiClient, LatestReleaseAnswersAreChecked) {
    const std::string version =
        "\"version\": {\"name\": \"2.0.0.1\", \"url\": \"https://localhost/i.exe\", "
        "\"checksum\": \"abcdef\"}";
    const struct {
        std::string json;
        StatusCode status;
    } cases[] = {
        {"{\"status\": \"OK\", " + version + "}", StatusCode::OK},
        {"{\"status\": \"ok\", " + version + "}", StatusCode::InvalidStatus},
        {"{" + version + "}", StatusCode::InvalidStatus},
        {"{\"status\": \"OK\"}", StatusCode::InvalidJson},
        {"{\"status\": \"OK\", \"version\": \"2.0\"}", StatusCode::InvalidJson},
        {"{\"status\": \"OK\", \"version\": {\"name\": \"2\", \"url\": \"u\"}}",
         StatusCode::InvalidJson},
        {"{\"status\": \"OK\", \"version\": {\"name\": \"2\", \"url\": \"u\", \"checksum\": \"\"}}",
         StatusCode::InvalidJson},
    };
    for (const auto& c : cases) {
        service->SetFaults(Fault("/latest-release", "\"status\": 200, \"json\": " + c.json));
        RequestCurrentVersion request;
        EXPECT_EQ(request.Run(), c.status) << c.json;
        if (c.status == StatusCode::OK) {
            EXPECT_EQ(request.GetName(), "2.0.0.1");
            EXPECT_EQ(request.GetUrl(), "https://localhost/i.exe");
            // The service sent "abcdef": the checksum is handed out in upper case.
            EXPECT_EQ(request.GetChecksum(), "ABCDEF");
        }
    }
    // A body that is not JSON ends as a bad status word here, whereas sign-in reports the same
    // body as invalid JSON.
    service->SetFaults(Fault("/latest-release", "\"status\": 200, \"body\": \"not json\""));
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::InvalidStatus);
}

// The delay keeps one sign-in open while the other starts. Either thread may come first, so both
// outcomes are accepted, but the one that comes second must return without sending anything.
TEST_F(ApiClient, OnlyOneOfTwoSimultaneousSignInsReachesTheService) {
    service->SetFaults(Fault("/sign-in", "\"delay\": 1.0"));
    // The async policy forces a thread for each call. By default a call may be put off until
    // get(), and the two would then run one after the other.
    auto first = std::async(std::launch::async, [] { return AccountSession::SignIn(); });
    auto second = std::async(std::launch::async, [] { return AccountSession::SignIn(); });
    const StatusCode a = first.get();
    const StatusCode b = second.get();
    EXPECT_TRUE((a == StatusCode::OK && b == StatusCode::OperationAlreadyInProgress) ||
                (b == StatusCode::OK && a == StatusCode::OperationAlreadyInProgress))
        << StatusCodeName(a) << " " << StatusCodeName(b);
    EXPECT_EQ(service->Requests("/sign-in").size(), 1u);
}

// The parameter is the profile the service is started with.
class UntrustedService : public test::ServiceFixture,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(UntrustedService, IsRefusedBeforeAnyBodyIsSent) {
    StartService(GetParam());
    EXPECT_EQ(AccountSession::SignIn(), StatusCode::HttpException);
    EXPECT_EQ(RequestUnlinkStorage().Run(), StatusCode::HttpException);
    // Asked without a route, so a request to any address would show. The handshake has to fail
    // before the credentials are sent.
    EXPECT_TRUE(service->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, UntrustedService,
                         ::testing::Values("wrong-host", "untrusted", "expired"));

// A service that offers only TLS 1.0 or 1.1 with every cipher it still has.
class LegacyTlsService : public test::ServiceFixture,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(LegacyTlsService, IsRefusedBeforeAnyBodyIsSent) {
    // The "good" profile leaves the old protocol version as the only reason for a refusal.
    StartService("good", {"--legacy-tls", GetParam()});
    EXPECT_EQ(AccountSession::SignIn(), StatusCode::HttpException);
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::HttpException);
    EXPECT_TRUE(service->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyTlsService, ::testing::Values("1.0", "1.1"));

// An impostor that presents no certificate and offers only the suites that
// need none. A permissive machine's OpenSSL would agree to them; the API's
// context does not.
class AnonymousService : public test::ServiceFixture {};

TEST_F(AnonymousService, IsRefusedBeforeAnyBodyIsSent) {
    test::ExpectTheMachineTlsLevelOfThisRun();
    StartService("good", {"--anonymous-tls"});
    EXPECT_EQ(AccountSession::SignIn(), StatusCode::HttpException);
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::HttpException);
    EXPECT_TRUE(service->Requests().empty());
}

class NoService : public test::ServiceFixture {};

// No service is started here. A failed connection gives the same status as a refused handshake or
// a dropped answer.
TEST_F(NoService, UnreachableServiceIsAnHttpException) {
    EXPECT_EQ(AccountSession::SignIn(), StatusCode::HttpException);
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::HttpException);
}

} // namespace
} // namespace tesra
