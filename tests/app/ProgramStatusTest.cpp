#include "app/StatusCommand.h"
#include "app/StatusRecord.h"
#include "app/StatusReporter.h"
#include "link/JsonDocument.h"
#include "platform/SingleInstance.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace tesra {
namespace {

using test::Eventually;

// The running program's state lives in the user's runtime folder: each test
// has one of its own.
class ProgramStatus : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        }
    }

    static ProgramState Serving(uint32_t linksUp) {
        ProgramState state;
        state.pid = 4242;
        state.program = "brumetd";
        state.account = "ada@brumet.test";
        state.folder = "/srv/storage \"quoted\"";
        state.linksUp = linksUp;
        state.linkCount = 4;
        state.lastRequest = 1797391506; // 2026-12-16T03:25:06Z
        state.lastError = "Relay link: stream truncated";
        state.lastErrorTime = 1797391500;
        state.state = linksUp > 0 ? "serving" : "reconnecting";
        state.headline = linksUp > 0 ? "Serving" : "Can't reach the Brumet service — retrying";
        return state;
    }

    // The status command's exit code and output.
    static std::pair<int, std::string> Status(bool json) {
        std::ostringstream out;
        const int code = ShowProgramStatus(json, out);
        return {code, out.str()};
    }

    test::TempFolder runtime;
    std::string saved_;
};

TEST_F(ProgramStatus, TheRecordKeepsEveryValueAndIsTheOwnersAlone) {
    const ProgramState state = Serving(3);
    const std::string text = StateToJson(state);
    EXPECT_NE(text.find("\"lastRequest\": \"2026-12-16T03:25:06Z\""), std::string::npos) << text;
    ProgramState read;
    ASSERT_TRUE(StateFromJson(text, read));
    EXPECT_EQ(StateToJson(read), text);

    ProgramState never = state;
    never.lastRequest = 0;
    never.lastErrorTime = 0;
    never.lastError.clear();
    EXPECT_NE(StateToJson(never).find("\"lastRequest\": null"), std::string::npos);
    ASSERT_TRUE(StateFromJson(StateToJson(never), read));
    EXPECT_EQ(read.lastRequest, 0);
    EXPECT_FALSE(StateFromJson("not json", read));
    EXPECT_FALSE(StateFromJson("[1]", read));

    // Written as a whole, readable and writable by its owner only; a second
    // write replaces the first.
    const mode_t umask = ::umask(0);
    ASSERT_TRUE(WriteStatusRecord(state));
    ::umask(umask);
    ASSERT_TRUE(WriteStatusRecord(Serving(4)));
    struct stat info {};
    ASSERT_EQ(::stat(StatusRecordPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(ReadStatusRecord(read));
    EXPECT_EQ(read.linksUp, 4u);
    EXPECT_EQ(StatusRecordPath(), runtime.Path("brumet-status.json"));

    // Anything but a small record is not one.
    test::WriteWholeFile(StatusRecordPath(), "{" + std::string(70 * 1024, ' ') + "}");
    EXPECT_FALSE(ReadStatusRecord(read));
    RemoveStatusRecord();
    EXPECT_FALSE(ReadStatusRecord(read));
}

TEST_F(ProgramStatus, TheExitCodeSaysWhetherItRunsAndWhetherEveryLinkIsUp) {
    // A record left by a program that is gone does not make it run.
    ASSERT_TRUE(WriteStatusRecord(Serving(4)));
    auto [code, text] = Status(false);
    EXPECT_EQ(code, kStatusNotRunning);
    EXPECT_EQ(text, "Brumet is not running.\n");
    std::tie(code, text) = Status(true);
    EXPECT_EQ(code, kStatusNotRunning);
    JsonDocument document;
    ASSERT_TRUE(document.Parse(text)) << text;
    EXPECT_FALSE(document.GetBool("running"));

    // This process now holds the instance lock, as a running program does.
    ASSERT_FALSE(IsAnotherInstanceRunning("698ED23C-B48C-45A8-810A-08AA46E30703", runtime.Path()));
    RemoveStatusRecord();
    std::tie(code, text) = Status(false);
    EXPECT_EQ(code, kStatusDegraded) << "running, its state not known yet";

    const struct {
        uint32_t linksUp;
        int code;
    } cases[] = {{4, kStatusAllUp}, {3, kStatusDegraded}, {0, kStatusDegraded}};
    // A storage problem is no success, however many links are up.
    ProgramState gone = Serving(4);
    gone.state = "storage-problem";
    gone.headline = "The storage folder /srv/storage is missing";
    ASSERT_TRUE(WriteStatusRecord(gone));
    std::tie(code, text) = Status(false);
    EXPECT_EQ(code, kStatusDegraded);
    EXPECT_NE(text.find("State: The storage folder /srv/storage is missing\n"), std::string::npos)
        << text;
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteStatusRecord(Serving(c.linksUp)));
        std::tie(code, text) = Status(false);
        EXPECT_EQ(code, c.code) << c.linksUp << " links up";
        EXPECT_NE(text.find("Links connected: " + std::to_string(c.linksUp) + " of 4\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Account: ada@brumet.test\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Last error: Relay link: stream truncated at 2026-12-16T03:25:00Z"),
                  std::string::npos)
            << text;
        std::tie(code, text) = Status(true);
        EXPECT_EQ(code, c.code);
        ASSERT_TRUE(document.Parse(text)) << text;
        EXPECT_TRUE(document.GetBool("running"));
        EXPECT_EQ(document.GetUint("linksUp"), c.linksUp);
        EXPECT_EQ(document.GetWholeString("folder"), "/srv/storage \"quoted\"");
    }
}

TEST_F(ProgramStatus, TheReporterFollowsTheLinksAndLeavesNoRecordBehind) {
    auto activity = std::make_shared<LinkActivity>();
    std::mutex lock;
    std::vector<uint32_t> heard;
    StatusReporter reporter(activity, nullptr, "brumetd", [&](const ProgramState& state) {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back(state.linksUp);
    });
    reporter.Start();
    ProgramState read;
    ASSERT_TRUE(Eventually([&] { return ReadStatusRecord(read); }));
    EXPECT_EQ(read.linksUp, 0u);
    EXPECT_EQ(read.linkCount, 4u);
    EXPECT_EQ(read.program, "brumetd");
    EXPECT_EQ(read.pid, static_cast<uint32_t>(::getpid()));

    for (int i = 0; i < 4; ++i)
        activity->LinkUp();
    activity->RequestServed();
    ASSERT_TRUE(Eventually([&] { return ReadStatusRecord(read) && read.linksUp == 4; }));
    ASSERT_TRUE(Eventually([&] { return ReadStatusRecord(read) && read.lastRequest > 0; }));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), 0u);
    }
    activity->LinkDown();
    activity->NoteError("Relay link: Connection refused");
    ASSERT_TRUE(Eventually([&] {
        return ReadStatusRecord(read) && read.linksUp == 3 &&
               read.lastError == "Relay link: Connection refused";
    }));
    EXPECT_GT(read.lastErrorTime, 0);
    // The listener hears of a state just after its record is written.
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> guard(lock);
        return heard.back() == 3u;
    }));

    reporter.Stop();
    EXPECT_FALSE(ReadStatusRecord(read));
}

} // namespace
} // namespace tesra
