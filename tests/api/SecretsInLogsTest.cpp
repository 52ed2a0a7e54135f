/*
 * Checks that secrets stay out of the log and the configuration file. One test masks sample texts
 * directly; the others log into a folder of their own, run real calls or save sealed settings, and
 * then search everything written for the secret values. Each also looks for something that must be
 * there, so that an empty log cannot pass.
 */
#include "api/ApiBodies.h"
#include "api/RequestCurrentVersion.h"
#include "app/AccountSession.h"
#include "app/ConfigFile.h"
#include "app/ProgramStart.h"
#include "link/JsonDocument.h"
#include "platform/CredentialProtection.h"
#include "platform/Logging.h"
#include "tests/api/ServiceFixture.h"

#include <filesystem>

namespace tesra {
namespace {

using test::LocalService;

// The mask has eight stars whatever the length of the value. An escaped quote does not end a
// value, so a\"b is hidden whole, and a value cut off before its closing quote is hidden to the
// end of the text. An email is left as it is.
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
    // A refused sign-in comes first, so that the log also covers a failed attempt and the digest
    // it sent.
    Config::SetPasswordHash(PasswordDigest("wrong"));
    EXPECT_NE(AccountSession::SignIn(), StatusCode::OK);
    Config::SetPasswordHash(digest);
    ASSERT_EQ(AccountSession::SignIn(), StatusCode::OK);
    const std::string token = AccountSession::Token();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(RequestCurrentVersion().Run(), StatusCode::OK);
    ASSERT_TRUE(Config::Save());

    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        logText += test::ReadWholeFile(entry.path().string());
    }
    // Shows that routes and answers do get logged, without which the searches below would prove
    // nothing.
    EXPECT_NE(logText.find("Request route: /sign-in"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Response body: "), std::string::npos);
    for (const std::string& secret : {digest, PasswordDigest("wrong"), fileKey, token}) {
        EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
        EXPECT_EQ(temp.Read("appdata/config.json").find(secret), std::string::npos) << secret;
    }
}

// Every setting the table seals, however many: stored in the clear, it is
// sealed by the next save, reads back whole, and stays out of the log's copy
// of the configuration. A shown setting beside them is in both.
TEST_F(SecretsInLogs, EverySealedSettingStaysOutOfTheLogAndTheFile) {
    const std::string logs = temp.MakeFolder("logs");
    InitLogging(logs + "/Brumet");
    ASSERT_TRUE(IsLoggingActive());
    const std::string shown = "shown-4d1c@example.com";
    JsonDocument plain;
    plain.AddMember("email", shown);
    std::vector<const Setting*> sealed;
    for (const Setting& setting : Settings()) {
        if (setting.atRest != AtRest::Sealed) continue;
        sealed.push_back(&setting);
        // Each value contains the name of its setting, so a leaked one can be told from the
        // others.
        plain.AddMember(setting.name, std::string("secret-4d1c-") + setting.name);
    }
    // Keeps the loop at the end from passing over an empty or shortened list.
    ASSERT_GE(sealed.size(), 3u) << "the credentials and the proxy";
    const std::string path = temp.Path("appdata/config.json");
    test::WriteWholeFile(path, plain.Serialize());
    ASSERT_TRUE(Config::Load(path));
    ASSERT_TRUE(Config::Save());
    LogConfiguration();

    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        logText += test::ReadWholeFile(entry.path().string());
    }
    const std::string fileText = temp.Read("appdata/config.json");
    EXPECT_NE(logText.find(shown), std::string::npos) << logText;
    EXPECT_NE(fileText.find(shown), std::string::npos);
    // Starts from the defaults, so a sealed value can only come from the saved file, opened with
    // the key file beside it.
    ConfigValues read = DefaultConfigValues();
    ASSERT_TRUE(
        ReadConfigText(fileText, CredentialProtection(temp.Path("appdata/credentials.key")), read));
    for (const Setting* setting : sealed) {
        const std::string secret = std::string("secret-4d1c-") + setting->name;
        EXPECT_EQ(logText.find(secret), std::string::npos) << setting->name;
        EXPECT_EQ(fileText.find(secret), std::string::npos) << setting->name;
        // `value` is a pointer to a member, so this reads the field that belongs to the setting.
        // It must match what was stored in the clear, which shows that sealing lost nothing.
        EXPECT_EQ(read.*setting->value, secret) << setting->name;
    }
}

} // namespace
} // namespace tesra
