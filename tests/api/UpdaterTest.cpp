#include "api/Updater.h"
#include "files/FileQueries.h"
#include "tests/api/ServiceFixture.h"
#include "tests/support/Eventually.h"

#include <sys/stat.h>

namespace tesra {
namespace {

using test::Eventually;
using test::LocalService;

// An installer that only writes down how it was started.
const char* const kInstaller =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../started\"\n";

class Updates : public test::ServiceFixture {
protected:
    void TearDown() override { Updater::ResetForTesting(); }

    void StartRelease(const std::string& name, std::vector<std::string> extra = {}) {
        temp.MakeFile("installers/BrumetSetup.exe", kInstaller);
        storage = temp.MakeFolder("storage");
        Config::SetDirectoryToSync(storage);
        LocalService::Options options;
        options.extraArguments = {"--installers", temp.Path("installers"), "--release-name", name,
                                  "--no-relay"};
        options.extraArguments.insert(options.extraArguments.end(), extra.begin(), extra.end());
        service = std::make_unique<LocalService>(temp.Path("service"), options);
        ASSERT_TRUE(service->IsReady()) << service->Output();
    }

    std::string storage;
};

TEST_F(Updates, AnotherReleaseIsDownloadedCheckedAndStarted) {
    StartRelease("0.9.0.0"); // older than this one: any difference counts
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::ApplicationRestartNecessary);
    ASSERT_TRUE(Eventually([&] { return temp.Has("storage/.brumet/started"); }));
    EXPECT_EQ(temp.Read("storage/.brumet/started"),
              "/VERYSILENT\n/NORESTART\n/CLOSEAPPLICATIONS\n/RESTARTAPPLICATIONS\n");
    EXPECT_TRUE(Config::IsApplicationUpdated());
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::UpdateInProgress);
    EXPECT_EQ(service->Requests("/latest-release").size(), 1u);
}

TEST_F(Updates, TheSameReleaseNeedsNothing) {
    StartRelease("1.3.442.0");
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::OK);
    EXPECT_TRUE(service->Requests("/installers/BrumetSetup.exe").empty());
    EXPECT_FALSE(temp.Has("storage/.brumet/tmp/BrumetSetup.exe"));
}

TEST_F(Updates, ACorruptedInstallerIsNeverStartedAndTheNextCheckTriesAgain) {
    StartRelease("2.0.0.0", {"--release-checksum", std::string(64, 'a')});
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::UnexpectedHash);
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::UnexpectedHash);
    EXPECT_FALSE(temp.Has("storage/.brumet/started"));
    EXPECT_FALSE(Config::IsApplicationUpdated());
    EXPECT_EQ(service->Requests("/latest-release").size(), 2u);
}

TEST_F(Updates, AMissingInstallerIsAnHttpError) {
    StartRelease("2.0.0.0", {"--release-url", "https://localhost:30303/installers/none.exe"});
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::HttpError);
    std::string url;
    std::string checksum;
    EXPECT_EQ(Updater::IsUpdateNecessary(url, checksum), StatusCode::UpdateIsNecessary);
    EXPECT_EQ(url, "https://localhost:30303/installers/none.exe");
}

TEST_F(Updates, AnInstallerAddressWithAQueryCannotBeStoredAndPlainHttpFails) {
    StartRelease("2.0.0.0",
                 {"--release-url", "https://localhost:30303/installers/BrumetSetup.exe?x=1/a\\b"});
    std::string path;
    EXPECT_EQ(Updater::DownloadInstaller("https://localhost:30303/installers/BrumetSetup.exe?x=1",
                                         "", path),
              StatusCode::UnexpectedHash);
    EXPECT_EQ(Updater::DownloadInstaller("http://localhost/installers/BrumetSetup.exe", "", path),
              StatusCode::HttpException);
}

} // namespace
} // namespace tesra
