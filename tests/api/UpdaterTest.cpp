#include "api/Updater.h"
#include "api/SelfUpdatePolicy.h"
#include "files/FileQueries.h"
#include "tests/api/ServiceFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedSeams.h"

#include "api/IRequest.h"
#include "app/ServiceEndpoints.h"

#include <chrono>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tesra {
namespace {

using test::Eventually;
using test::LocalService;

// An installer that only writes down how it was started: its arguments,
// one a line, into `record`. The record appears whole (written beside it,
// then renamed), so that a test seeing it never reads it half written.
std::string Installer(const std::string& record) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part' && mv '" + record +
           ".part' '" + record + "'\n";
}

class Updates : public test::ServiceFixture {
protected:
    // The program's data folder (where installers are fetched) in the test's
    // own folder.
    void SetUp() override {
        ServiceFixture::SetUp();
        ::setenv("XDG_DATA_HOME", temp.Path("data").c_str(), 1);
    }
    void TearDown() override {
        Updater::ResetForTesting();
        ::unsetenv("XDG_DATA_HOME");
        ServiceFixture::TearDown();
    }

    void StartRelease(const std::string& name, std::vector<std::string> extra = {},
                      const std::string& installer = "") {
        temp.MakeFile("installers/BrumetSetup.exe",
                      installer.empty() ? Installer(temp.Path("started")) : installer);
        storage = temp.MakeFolder("storage");
        Config::SetDirectoryToSync(storage);
        LocalService::Options options;
        options.extraArguments = {"--installers", temp.Path("installers"), "--release-name", name,
                                  "--no-relay"};
        options.extraArguments.insert(options.extraArguments.end(), extra.begin(), extra.end());
        service = std::make_unique<LocalService>(temp.Path("service"), options);
        ASSERT_TRUE(service->IsReady()) << service->Output();
    }

    // The local service's API address for `path`.
    static std::string Address(const std::string& path) {
        return "https://localhost:" + std::to_string(CurrentServiceEndpoints().apiPort) + path;
    }

    std::string storage;
};

TEST_F(Updates, AnotherReleaseIsDownloadedCheckedAndStarted) {
    StartRelease("0.9.0.0"); // older than this one: any difference counts
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::ApplicationRestartNecessary);
    ASSERT_TRUE(Eventually([&] { return temp.Has("started"); }));
    EXPECT_EQ(temp.Read("started"),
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

// A failed update is not tried again for the release announced, so that
// requests naming it are served without a download each; another release,
// or no announcement, is tried.
TEST_F(Updates, ACorruptedInstallerIsNeverStartedAndNotFetchedAgainForAnHour) {
    StartRelease("2.0.0.0", {"--release-checksum", std::string(64, 'a')});
    EXPECT_EQ(Updater::CheckAndInstallUpdate("2.0.0.0"), StatusCode::UnexpectedHash);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Updater::CheckAndInstallUpdate("2.0.0.0"), StatusCode::OK);
    }
    EXPECT_EQ(service->Requests("/latest-release").size(), 1u);
    EXPECT_EQ(service->Requests("/installers/BrumetSetup.exe").size(), 1u);
    EXPECT_EQ(Updater::CheckAndInstallUpdate("2.0.0.1"), StatusCode::UnexpectedHash);
    EXPECT_EQ(service->Requests("/latest-release").size(), 2u);
    EXPECT_FALSE(temp.Has("started"));
    EXPECT_FALSE(Config::IsApplicationUpdated());
}

// Only what this system can start is started: an executable or a script
// that names its interpreter. The installer is fetched into the user's own
// folder (0700), never into the storage folder.
TEST_F(Updates, AnInstallerThisSystemCannotStartIsRefused) {
    StartRelease("2.0.0.0", {}, "MZ\x90\0 a Windows program");
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::FailedToLaunchProcess);
    EXPECT_FALSE(Config::IsApplicationUpdated());
    struct stat info {};
    ASSERT_EQ(::stat(temp.Path("data/updates").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(temp.Has("data/updates/BrumetSetup.exe"));
    EXPECT_FALSE(temp.Has("storage/.brumet/tmp/BrumetSetup.exe"));
}

TEST_F(Updates, AMissingInstallerIsAnHttpError) {
    StartRelease("2.0.0.0", {"--release-url", "https://localhost:{api-port}/installers/none.exe"});
    EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::HttpError);
    std::string url;
    std::string checksum;
    EXPECT_EQ(Updater::IsUpdateNecessary(url, checksum), StatusCode::UpdateIsNecessary);
    EXPECT_EQ(url, Address("/installers/none.exe"));
}

TEST_F(Updates, AnInstallerAddressWithAQueryCannotBeStoredAndPlainHttpFails) {
    StartRelease("2.0.0.0", {"--release-url",
                             "https://localhost:{api-port}/installers/BrumetSetup.exe?x=1/a\\b"});
    FileDescriptor installer;
    EXPECT_EQ(Updater::DownloadInstaller(Address("/installers/BrumetSetup.exe?x=1"), "", installer),
              StatusCode::UnexpectedHash);
    EXPECT_EQ(
        Updater::DownloadInstaller("http://localhost/installers/BrumetSetup.exe", "", installer),
        StatusCode::HttpException);
}

// Answers end at their time and size bounds (shortened here): a release
// check that trickles or is too large, an installer that trickles or is
// too large. Meanwhile, once the check is under way, another caller is
// answered at once without a check of its own.
TEST_F(Updates, AnswersEndAtTheirTimeAndSize) {
    const ReadBounds shortTime{std::chrono::seconds(2), 1 << 20, 0};
    const ReadBounds small{std::chrono::seconds(60), 16, 0};
    StartRelease("2.0.0.0");
    const struct {
        const char* what;
        const char* faults;
        ReadBounds answer;
        ReadBounds installer;
        const char* underWay; // the route the check is seen to reach while it lasts, if it lasts
    } cases[] = {
        {"a trickling release check",
         R"({"rules": [{"route": "/latest-release", "trickle": 0.5}]})", shortTime,
         IRequest::InstallerBounds(), "/latest-release"},
        {"an oversized release check", R"({"rules": []})", small, IRequest::InstallerBounds(),
         nullptr},
        {"a trickling installer",
         R"({"rules": [{"route": "/installers/BrumetSetup.exe", "trickle": 0.5}]})",
         IRequest::AnswerBounds(), shortTime, "/installers/BrumetSetup.exe"},
        {"an oversized installer", R"({"rules": []})", IRequest::AnswerBounds(), small, nullptr},
    };
    for (const auto& c : cases) {
        const test::ScopedUpdater updater;
        const test::ScopedApiBounds bounds(c.answer, c.installer);
        service->SetFaults(c.faults);
        const size_t asked = c.underWay ? service->Requests(c.underWay).size() : 0;
        const size_t releases = service->Requests("/latest-release").size();
        auto check =
            std::async(std::launch::async, [] { return Updater::CheckAndInstallUpdate(); });
        if (c.underWay) {
            // The service trickles its answer: the check lasts 2 s from here.
            ASSERT_TRUE(Eventually([&] { return service->Requests(c.underWay).size() > asked; }))
                << c.what;
            EXPECT_EQ(Updater::CheckAndInstallUpdate(), StatusCode::UpdateInProgress) << c.what;
            EXPECT_EQ(service->Requests("/latest-release").size(), releases + 1)
                << c.what << ": the second caller checked too";
        }
        EXPECT_EQ(check.get(), StatusCode::HttpException) << c.what;
    }
    EXPECT_FALSE(temp.Has("started"));
}

// The rule the links follow, with a check of its own and a clock the test
// moves: one check at a time, off the caller's thread, each release at most
// once in 10 minutes, and the process ended once an installer starts.
TEST(SelfUpdatePolicy, ChecksOffTheLinkAtMostOnceEveryTenMinutes) {
    std::mutex lock;
    std::vector<std::string> checked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    StatusCode result = StatusCode::OK;
    bool ended = false;
    auto now = std::chrono::steady_clock::now();
    SelfUpdatePolicy policy(
        [&](const std::string& announced) {
            {
                std::lock_guard<std::mutex> guard(lock);
                checked.push_back(announced);
            }
            released.wait();
            return result;
        },
        [&] { ended = true; }, [&] { return now; });
    const auto checks = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return checked;
    };

    // Served at once while its check waits; the same release meanwhile is
    // told an update is in progress, another one is served unchecked.
    EXPECT_EQ(policy.OnAnnouncedRelease("9.9"), ReleaseStep::Serve);
    ASSERT_TRUE(Eventually([&] { return checks().size() == 1; }));
    EXPECT_EQ(policy.OnAnnouncedRelease("9.9"), ReleaseStep::AnswerUpdateInProgress);
    EXPECT_EQ(policy.OnAnnouncedRelease("8.8"), ReleaseStep::Serve);
    release.set_value();
    policy.FinishCheck();
    // Within ten minutes the release is not checked again.
    now += std::chrono::minutes(9);
    EXPECT_EQ(policy.OnAnnouncedRelease("9.9"), ReleaseStep::Serve);
    policy.FinishCheck();
    EXPECT_EQ(checks(), std::vector<std::string>{"9.9"});
    EXPECT_FALSE(ended);
    // Past them it is; this time its installer starts.
    now += std::chrono::minutes(2);
    result = StatusCode::ApplicationRestartNecessary;
    EXPECT_EQ(policy.OnAnnouncedRelease("9.9"), ReleaseStep::Serve);
    policy.FinishCheck();
    EXPECT_EQ(checks(), (std::vector<std::string>{"9.9", "9.9"}));
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace tesra
