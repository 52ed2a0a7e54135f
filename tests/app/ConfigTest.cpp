#include "app/Config.h"
#include "app/ConfigFile.h"
#include "app/LocalPaths.h"
#include "app/StorageFolderRule.h"

#include "app/Credentials.h"
#include "link/JsonDocument.h"
#include "platform/CredentialProtection.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesra {
namespace {

using test::TempFolder;

const std::string kDigest = PasswordDigest("correct horse");
const std::string kFileKey = FileKeyFromPassword("correct horse");

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = temp.Path("appdata/config.json");
        Config::Load(path);
        Config::Reset();
    }
    void TearDown() override { Config::SetSaveInterruptionForTesting(nullptr); }

    void FillAccount() {
        Config::SetEmail("ada@example.com");
        Config::SetPasswordHash(kDigest);
        Config::SetFileEncryptionKey(kFileKey);
        Config::SetStorageId("0123456789abcdef0123456789ABCDEF");
        Config::SetDirectoryToSync(temp.Path("storage"));
        Config::SetApplicationUpdated(true);
        Config::SetFirstTime(false);
    }

    std::string Text() const { return temp.Read("appdata/config.json"); }

    TempFolder temp;
    std::string path;
};

TEST_F(ConfigFile, WritesMembersInTheirFixedOrderAsStrings) {
    FillAccount();
    ASSERT_TRUE(Config::Save());
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Text()));
    std::vector<std::string> names;
    for (const auto& member : document.Root().GetObject()) {
        names.emplace_back(member.name.GetString());
        EXPECT_TRUE(member.value.IsString()) << names.back();
    }
    const std::vector<std::string> expected = {"applicationName",
                                               "productName",
                                               "version",
                                               "versionDescription",
                                               "releaseOS",
                                               "directoryToSync",
                                               "email",
                                               "passwordHash",
                                               "fileEncryptionKey",
                                               "storageId",
                                               "applicationUpdated",
                                               "logFilePattern",
                                               "logDir",
                                               "firstTime",
                                               "loggingActivated",
                                               "servingPaused",
                                               "releaseMode",
                                               "proxy",
                                               "uploadLimitKiBs",
                                               "downloadLimitKiBs",
                                               "thumbnailCacheMiB"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Text().rfind("{\n    \"applicationName\": \"Brumet\",\n    \"productName\": ", 0),
              0u);
    EXPECT_EQ(document.GetString("versionDescription"), "Brumet 1.3.442.0");
    EXPECT_EQ(document.GetString("releaseOS"), "windows");
    EXPECT_EQ(document.GetString("applicationUpdated"), "1");
    EXPECT_EQ(document.GetString("firstTime"), "0");
    EXPECT_EQ(document.GetString("loggingActivated"), "0");
    EXPECT_EQ(document.GetString("storageId"), "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(ConfigFile, RoundTripsEveryValueAndKeepsCredentialsProtected) {
    FillAccount();
    ASSERT_TRUE(Config::Save());
    const std::string text = Text();
    EXPECT_EQ(text.find(kDigest), std::string::npos);
    EXPECT_EQ(text.find(kFileKey), std::string::npos);

    Config::SetEmail("changed@example.com");
    Config::SetPasswordHash("");
    Config::SetFileEncryptionKey("");
    Config::SetStorageId("");
    Config::SetDirectoryToSync(temp.Path("elsewhere"));
    Config::SetApplicationUpdated(false);
    Config::SetFirstTime(true);
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetEmail(), "ada@example.com");
    EXPECT_EQ(Config::GetPasswordHash(), kDigest);
    std::string keyBytes;
    ASSERT_TRUE(DecodeHex(kFileKey, keyBytes));
    EXPECT_EQ(Config::GetFileEncryptionKey(), keyBytes);
    EXPECT_EQ(Config::GetFileEncryptionKey().size(), 32u);
    EXPECT_EQ(Config::GetStorageId(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(Config::GetDirectoryToSync(), temp.Path("storage"));
    EXPECT_TRUE(Config::IsApplicationUpdated());
    EXPECT_FALSE(Config::IsFirstTime());
    EXPECT_EQ(Config::GetReleaseMode(), "public");
    // Protected values are sealed anew each time, so equal files are rare;
    // what matters is that they read back the same.
    ASSERT_TRUE(Config::Save());
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetPasswordHash(), kDigest);
}

// The proxy URL may carry the proxy's password: it is sealed like the
// account's credentials; the limits are plain numbers, and anything else
// stored there reads as no limit.
TEST_F(ConfigFile, NetworkSettingsRoundTripWithTheProxyProtected) {
    Config::SetProxy("http://courier:hunter2@proxy.example:3128");
    Config::SetUploadLimitKiBs(2048);
    Config::SetDownloadLimitKiBs(0);
    ASSERT_TRUE(Config::Save());
    const std::string text = Text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("proxy.example"), std::string::npos);
    Config::SetProxy("");
    Config::SetUploadLimitKiBs(0);
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetProxy(), "http://courier:hunter2@proxy.example:3128");
    EXPECT_EQ(Config::GetUploadLimitKiBs(), 2048u);
    EXPECT_EQ(Config::GetDownloadLimitKiBs(), 0u);
    for (const char* stored : {"-5", "12x", "99999999", "", " 7", "3"}) {
        test::WriteWholeFile(path, std::string("{\"uploadLimitKiBs\": \"") + stored + "\"}");
        ASSERT_TRUE(Config::Load(path));
        EXPECT_EQ(Config::GetUploadLimitKiBs(), 0u) << stored;
    }
}

TEST_F(ConfigFile, CreatesFilesReadableByTheOwnerOnly) {
    FillAccount();
    ASSERT_TRUE(Config::Save());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(temp.Path("appdata/credentials.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConfigFile, AcceptsPlainCredentialsAndWritesThemBackProtected) {
    test::WriteWholeFile(path, "{\"email\": \"old@example.com\", \"passwordHash\": \"" + kDigest +
                                   "\", \"fileEncryptionKey\": \"" + kFileKey + "\"}");
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetPasswordHash(), kDigest);
    EXPECT_EQ(Config::GetFileEncryptionKey().size(), 32u);
    ASSERT_TRUE(Config::Save());
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Text()));
    EXPECT_TRUE(CredentialProtection::IsProtected(document.GetString("passwordHash")));
    EXPECT_TRUE(CredentialProtection::IsProtected(document.GetString("fileEncryptionKey")));
    EXPECT_EQ(Text().find(kDigest), std::string::npos);
}

TEST_F(ConfigFile, ACopyWithoutItsKeyFileLoadsWithEmptyCredentials) {
    FillAccount();
    ASSERT_TRUE(Config::Save());
    const std::string copy = temp.MakeFile("elsewhere/config.json", Text());
    ASSERT_TRUE(Config::Load(copy));
    EXPECT_EQ(Config::GetEmail(), "ada@example.com");
    EXPECT_EQ(Config::GetPasswordHash(), "");
    EXPECT_EQ(Config::GetFileEncryptionKey(), "");

    // A damaged protected value reads as empty too.
    test::WriteWholeFile(path, "{\"passwordHash\": \"protected:v1:AAAA\"}");
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetPasswordHash(), "");
}

TEST_F(ConfigFile, ACrashBetweenWriteAndRenameLeavesThePreviousFileWhole) {
    FillAccount();
    ASSERT_TRUE(Config::Save());
    const std::string before = Text();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Config::SetSaveInterruptionForTesting([] { ::_exit(42); });
        Config::SetEmail("someone.else@example.com");
        Config::Save();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42);

    EXPECT_EQ(Text(), before);
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetEmail(), "ada@example.com");
    // The next save replaces the leftover of the interrupted one.
    ASSERT_TRUE(Config::Save());
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetPasswordHash(), kDigest);
}

TEST_F(ConfigFile, ResetKeepsModeAndLoggingAndMarksTheFirstTime) {
    test::WriteWholeFile(path,
                         "{\"email\": \"a@b.c\", \"storageId\": \"abc\", \"loggingActivated\": "
                         "\"1\", \"releaseMode\": \"internal\", \"applicationUpdated\": \"1\"}");
    ASSERT_TRUE(Config::Load(path));
    ASSERT_TRUE(Config::Reset());
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Text()));
    EXPECT_EQ(document.GetString("firstTime"), "1");
    EXPECT_EQ(document.GetString("email"), "");
    EXPECT_EQ(document.GetString("passwordHash"), "");
    EXPECT_EQ(document.GetString("storageId"), "");
    EXPECT_EQ(document.GetString("applicationUpdated"), "0");
    EXPECT_EQ(document.GetString("loggingActivated"), "1");
    EXPECT_EQ(document.GetString("releaseMode"), "internal");
}

TEST_F(ConfigFile, ReadsFlagsAndTextsWithTheMemberRules) {
    const struct {
        std::string member;
        bool logging;
    } cases[] = {{"true", true},      {"\"1\"", true}, {"1", true},
                 {"\"true\"", false}, {"0", false},    {"false", false}};
    for (const auto& c : cases) {
        test::WriteWholeFile(path, "{\"loggingActivated\": " + c.member + "}");
        ASSERT_TRUE(Config::Load(path));
        EXPECT_EQ(Config::IsLoggingActivated(), c.logging) << c.member;
    }

    test::WriteWholeFile(path, "{\"storageId\": \"abcdef\", \"email\": 42}");
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetStorageId(), "ABCDEF");
    EXPECT_EQ(Config::GetEmail(), "42");
    EXPECT_EQ(Config::GetReleaseMode(), "public");
    ASSERT_TRUE(Config::Save());
    JsonDocument document;
    ASSERT_TRUE(document.Parse(Text()));
    ASSERT_NE(document.FindMember("releaseMode"), nullptr);
    EXPECT_EQ(document.GetString("releaseMode"), "");
}

TEST_F(ConfigFile, ReleaseModeIsInternalOnlyForTheExactWord) {
    for (const char* stored : {"internal", "Internal", "internal ", "", "public", "INTERNAL"}) {
        test::WriteWholeFile(path, std::string("{\"releaseMode\": \"") + stored + "\"}");
        ASSERT_TRUE(Config::Load(path));
        EXPECT_EQ(Config::GetReleaseMode(),
                  std::string(stored) == "internal" ? "internal" : "public")
            << stored;
    }
}

TEST_F(ConfigFile, LoadFailsWithoutChangingValuesAndSaveUsesItsPath) {
    FillAccount();
    const std::string missing = temp.Path("other/config.json");
    EXPECT_FALSE(Config::Load(missing));
    EXPECT_EQ(Config::GetEmail(), "ada@example.com");
    ASSERT_TRUE(Config::Save());
    EXPECT_TRUE(temp.Has("other/config.json"));

    test::WriteWholeFile(path, "not json");
    EXPECT_FALSE(Config::Load(path));
    test::WriteWholeFile(path, "null");
    EXPECT_FALSE(Config::Load(path));
    EXPECT_EQ(Config::GetEmail(), "ada@example.com");
}

TEST_F(ConfigFile, AnUnreadableFileIsKeptBesideBeforeItIsReplaced) {
    EXPECT_FALSE(KeepUnreadableConfig(temp.Path("appdata/absent.json")));
    test::WriteWholeFile(path, "{ \"email\": \"ada@exa");
    ::chmod(path.c_str(), 0644);
    ASSERT_FALSE(Config::Load(path));
    ASSERT_TRUE(KeepUnreadableConfig(path));
    EXPECT_EQ(temp.Read("appdata/config.json.unreadable"), "{ \"email\": \"ada@exa");
    struct stat info {};
    ASSERT_EQ(::stat((path + ".unreadable").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Config::Reset();
    ASSERT_TRUE(Config::Save());
    EXPECT_TRUE(Config::Load(path));
    EXPECT_TRUE(temp.Has("appdata/config.json.unreadable"));
}

TEST(StorageFolderRule, OnlyAbsoluteCleanFoldersBelowTheRoot) {
    const struct {
        std::string path;
        bool acceptable;
    } cases[] = {
        {"/home/ada/Brumet", true},
        {"/home/ada/My Files/Brumet é", true},
        {"/srv/storage/", true},
        {"", false},
        {"Brumet", false},
        {"./Brumet", false},
        {"~/Brumet", false},
        {"/", false},
        {"//", false},
        {"/tmp/..", false},
        {"/./", false},
        {"/home/ada/Bru\nmet", false},
        {"/home/ada/Bru\tmet", false},
        {std::string("/home/ada\0/../../etc", 20), false},
        {"/home/ada/\x7F", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcceptableStorageFolder(c.path), c.acceptable) << c.path;
    }
}

// A zero character in the stored folder is read, not cut off: the folder
// is then refused instead of being served shortened.
TEST_F(ConfigFile, AStoredFolderIsReadWholeZeroCharactersIncluded) {
    test::WriteWholeFile(path, "{\"directoryToSync\": \"/home/ada\\u0000/../../etc\"}");
    ASSERT_TRUE(Config::Load(path));
    EXPECT_EQ(Config::GetDirectoryToSync(), std::string("/home/ada\0/../../etc", 20));
    EXPECT_FALSE(IsAcceptableStorageFolder(Config::GetDirectoryToSync()));
}

TEST_F(ConfigFile, FileKeyIsDecodedTwoDigitsAByte) {
    Config::SetFileEncryptionKey(std::string(62, 'a'));
    EXPECT_EQ(Config::GetFileEncryptionKey(), std::string(31, '\xAA'));
    Config::SetFileEncryptionKey("zz" + std::string(62, '0'));
    EXPECT_EQ(Config::GetFileEncryptionKey(), "");
    Config::SetFileEncryptionKey("");
    EXPECT_EQ(Config::GetFileEncryptionKey(), "");
}

// Choosing a folder and naming the program's places in it make nothing:
// a storage folder that has gone is never made again behind the owner.
TEST_F(ConfigFile, PlacesInsideTheStorageFolderAreNamedOnly) {
    const std::string storage = temp.Path("storage");
    Config::SetDirectoryToSync(storage);
    EXPECT_EQ(GetApplicationFolder(storage), storage + "/.brumet");
    EXPECT_EQ(GetTemporaryFolder(storage), storage + "/.brumet/tmp");
    EXPECT_EQ(GetThumbnailsFolder(storage), storage + "/.brumet/tmp/thumbnails");
    EXPECT_EQ(Config::GetDirectoryToSync(), storage);
    EXPECT_FALSE(temp.Has("storage"));
}

TEST(Credentials, DerivesTheDigestAndTheFileKeyFromThePassword) {
    EXPECT_EQ(PasswordDigest("abc"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(FileKeyFromPassword("cba"), PasswordDigest("abc"));
    EXPECT_NE(FileKeyFromPassword("abc"), PasswordDigest("abc"));
}

TEST(Credentials, StorageIdentitiesAreRandomUpperCaseHex) {
    const std::string first = GenerateStorageId();
    const std::string second = GenerateStorageId();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace tesra
