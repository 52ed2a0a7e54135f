#include "api/ApiBodies.h"
#include "api/RequestCurrentVersion.h"
#include "platform/Logging.h"
#include "tests/api/ServiceFixture.h"

#include <filesystem>

namespace tesra {
namespace {

using test::LocalService;

TEST(MaskSecrets, HidesSecretValuesEvenInCutText) {
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"{\"token\": \"abc\", \"a\": \"b\"}", "{\"token\": \"********\", \"a\": \"b\"}"},
        {"{\n    \"passwordHash\": \"ABCDEF\"\n}", "{\n    \"passwordHash\": \"********\"\n}"},
        {"{\"token\":\"a\\\"b\"}", "{\"token\":\"********\"}"},
        {"{\"token\": \"abc", "{\"token\": \"********"},
        {"{\"email\": \"x\"}", "{\"email\": \"x\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
    }
}

class SecretsInLogs : public test::ServiceFixture {};

TEST_F(SecretsInLogs, SignInsAndCallsLeaveNoSecretInTheLogOrTheConfiguration) {
    StartService();
    const std::string logs = temp.MakeFolder("logs");
    InitLogging(logs + "/Brumet");
    ASSERT_TRUE(IsLoggingActive());

    const std::string digest = PasswordDigest(LocalService::Password());
    const std::string fileKey = FileKeyFromPassword(LocalService::Password());
    Config::SetPasswordHash(PasswordDigest("wrong"));
    EXPECT_NE(Config::SignIn(), StatusCode::OK);
    Config::SetPasswordHash(digest);
    ASSERT_EQ(Config::SignIn(), StatusCode::OK);
    const std::string token = Config::GetToken();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::OK);
    ASSERT_TRUE(Config::Save());

    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        logText += test::ReadWholeFile(entry.path().string());
    }
    EXPECT_NE(logText.find("Request route: /sign-in"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Response body: "), std::string::npos);
    for (const std::string& secret : {digest, PasswordDigest("wrong"), fileKey, token}) {
        EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
        EXPECT_EQ(temp.Read("appdata/config.json").find(secret), std::string::npos) << secret;
    }
}

} // namespace
} // namespace tesra
