// The owner's view of the program: one model of its state, and what the
// tray, the status record and the headless program's journal make of it.
#include "app/Health.h"
#include "app/ActivityText.h"
#include "app/StateLines.h"
#include "app/StatusRecord.h"
#include "app/TrayView.h"
#include "files/StorageCheck.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {
namespace {

TEST(Health, OneStateFromEveryInput) {
    const StorageCheck gone{false, "The storage folder /s is missing"};
    const struct {
        bool account;
        StorageCheck storage;
        int linksUp;
        ServiceTrouble trouble;
        std::string detail;
        HealthState state;
        std::string headline;
    } cases[] = {
        {false, gone, 0, ServiceTrouble::Unreachable, "", HealthState::SignedOut, "Not signed in"},
        {true,
         {},
         0,
         ServiceTrouble::None,
         "",
         HealthState::SigningIn,
         "Connecting to the Brumet service…"},
        {true, {}, 4, ServiceTrouble::None, "", HealthState::Serving, "Serving"},
        // A link up serves, whatever failed before.
        {true, {}, 1, ServiceTrouble::Unreachable, "", HealthState::Serving, "Serving"},
        // The storage folder first: the links may well be up.
        {true, gone, 4, ServiceTrouble::None, "", HealthState::StorageProblem,
         "The storage folder /s is missing"},
        {true,
         {},
         0,
         ServiceTrouble::Unreachable,
         "connection refused",
         HealthState::Reconnecting,
         "Can't reach the Brumet service — retrying"},
        {true,
         {},
         0,
         ServiceTrouble::Proxy,
         "the proxy refused the tunnel (HTTP 403)",
         HealthState::Reconnecting,
         "The proxy fails: the proxy refused the tunnel (HTTP 403) — retrying"},
        {true,
         {},
         0,
         ServiceTrouble::Tls,
         "certificate verify failed",
         HealthState::Reconnecting,
         "The Brumet service's certificate was refused — retrying"},
        {true,
         {},
         0,
         ServiceTrouble::AccountRefused,
         "401",
         HealthState::Reconnecting,
         "The e-mail address or the password is wrong — sign in again"},
    };
    for (const auto& c : cases) {
        HealthInputs inputs;
        inputs.hasAccount = c.account;
        inputs.storage = c.storage;
        inputs.linksUp = c.linksUp;
        inputs.linkCount = 4;
        inputs.trouble = c.trouble;
        inputs.troubleDetail = c.detail;
        const Health health = AssessHealth(inputs);
        EXPECT_EQ(health.state, c.state) << c.headline;
        EXPECT_EQ(HealthHeadline(health), c.headline);
        EXPECT_EQ(HealthStateFromName(HealthStateName(health.state)), health.state);
    }
}

ProgramState StateOf(HealthState health, uint32_t linksUp, const std::string& headline) {
    ProgramState state;
    state.account = "ada@brumet.test";
    state.folder = "/home/ada/Brumet";
    state.state = HealthStateName(health);
    state.headline = headline;
    state.linksUp = linksUp;
    state.linkCount = 4;
    return state;
}

TEST(Health, StatusExitsZeroOnlyWhileServingWithEveryLink) {
    EXPECT_TRUE(IsServingFully(StateOf(HealthState::Serving, 4, "Serving")));
    EXPECT_FALSE(IsServingFully(StateOf(HealthState::Serving, 3, "Serving")));
    // Links up do not make a storage problem a success.
    EXPECT_FALSE(IsServingFully(StateOf(HealthState::StorageProblem, 4, "gone")));
    ProgramState written = StateOf(HealthState::Reconnecting, 0, "Can't reach — retrying");
    written.reason = "Can't reach";
    written.requestsInProgress = 2;
    written.signedIn = true;
    ProgramState read;
    ASSERT_TRUE(StateFromJson(StateToJson(written), read));
    EXPECT_EQ(StateToJson(read), StateToJson(written));
    EXPECT_NE(StateForPeople(read, 0).find("State: Can't reach — retrying\n"), std::string::npos);
}

TEST(Health, TheTrayShowsEachStateAndTellsWhenAProblemBeginsAndEnds) {
    const ProgramState serving = StateOf(HealthState::Serving, 4, "Serving");
    ProgramState busy = serving;
    busy.requestsInProgress = 1;
    const ProgramState gone =
        StateOf(HealthState::StorageProblem, 4, "The storage folder /home/ada/Brumet is missing");
    const ProgramState down =
        StateOf(HealthState::Reconnecting, 0, "Can't reach the Brumet service — retrying");
    ProgramState signedOut;
    signedOut.state = HealthStateName(HealthState::SignedOut);
    EXPECT_EQ(TrayPicture(serving), ":/gui/images/TrayServing.png");
    EXPECT_EQ(TrayPicture(busy), ":/gui/images/TrayBusy.png");
    EXPECT_EQ(TrayPicture(gone), ":/gui/images/TrayProblem.png");
    EXPECT_EQ(TrayPicture(down), ":/gui/images/TrayProblem.png");
    EXPECT_EQ(TrayPicture(signedOut), ":/gui/images/TraySignedOut.png");
    EXPECT_EQ(TrayToolTip(busy, "Brumet 1.3"),
              "Brumet 1.3\nada@brumet.test\n/home/ada/Brumet\nServing (4 of 4 links connected)\n"
              "1 request being served");
    // Running transfers are told with their speed instead.
    RequestRecord download;
    download.requestType = "Download";
    download.bytesPerSecond = 1.2e6;
    RequestRecord upload = download;
    upload.requestType = "UploadPart";
    upload.bytesPerSecond = 3e5;
    RequestRecord listing = download;
    listing.requestType = "List";
    busy.transfers = TransfersSummary({download, listing, upload, download});
    EXPECT_EQ(TrayToolTip(busy, "Brumet 1.3"),
              "Brumet 1.3\nada@brumet.test\n/home/ada/Brumet\nServing (4 of 4 links connected)\n"
              "Sending 2 files at 2.4 MB/s, receiving 1 file at 300.0 kB/s");
    HealthInputs paused;
    paused.hasAccount = true;
    paused.paused = true;
    paused.storage = {false, "The storage folder /s is missing"};
    const Health health = AssessHealth(paused);
    EXPECT_EQ(health.state, HealthState::Paused); // paused on purpose: nothing is served
    EXPECT_EQ(HealthHeadline(health), "Paused — nothing is served until you resume");
    EXPECT_EQ(TrayPicture(StateOf(HealthState::Paused, 0, HealthHeadline(health))),
              ":/gui/images/TrayPaused.png");
    EXPECT_FALSE(IsProblem(HealthState::Paused));

    EXPECT_FALSE(BalloonFor(signedOut, serving));
    EXPECT_FALSE(BalloonFor(serving, busy));
    const auto began = BalloonFor(serving, gone);
    ASSERT_TRUE(began);
    EXPECT_TRUE(began->warning);
    EXPECT_EQ(began->text, gone.headline);
    EXPECT_FALSE(BalloonFor(gone, gone));
    EXPECT_TRUE(BalloonFor(gone, down)); // another problem
    const auto ended = BalloonFor(down, serving);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->warning);
    EXPECT_EQ(ended->text, "Serving again: /home/ada/Brumet");
}

TEST(Health, TheJournalGetsALineAChangeAndAMinuteBetweenRepeats) {
    StateLines lines;
    auto now = StateLines::Clock::time_point{} + std::chrono::hours(1);
    const auto next = [&](const ProgramState& state, std::chrono::seconds later) {
        now += later;
        const auto line = lines.Next(state, now);
        return line ? line->text : std::string("(none)");
    };
    const std::chrono::seconds soon(1);
    EXPECT_EQ(next(StateOf(HealthState::SigningIn, 0, "Connecting…"), soon), "Connecting…");
    EXPECT_EQ(next(StateOf(HealthState::Serving, 2, "Serving"), soon), "(none)");
    EXPECT_EQ(next(StateOf(HealthState::Serving, 4, "Serving"), soon),
              "Serving /home/ada/Brumet (4 of 4 links connected)");
    EXPECT_EQ(next(StateOf(HealthState::Serving, 4, "Serving"), soon), "(none)");
    const ProgramState refused =
        StateOf(HealthState::Reconnecting, 0, "The proxy fails: refused — retrying");
    const ProgramState stalled =
        StateOf(HealthState::Reconnecting, 0, "The proxy fails: stalled — retrying");
    EXPECT_EQ(next(refused, soon), refused.headline);
    // The reason changes with every retry: a line a minute, not a retry.
    EXPECT_EQ(next(stalled, soon), "(none)");
    EXPECT_EQ(next(refused, soon), "(none)");
    EXPECT_EQ(next(stalled, std::chrono::seconds(61)), stalled.headline);
    const auto problem = lines.Next(StateOf(HealthState::StorageProblem, 4, "gone"), now);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->problem);
}

// Each problem the storage folder can have, made for real.
TEST(StorageCheck, NamesWhatKeepsTheFolderFromBeingServed) {
    test::TempFolder temp;
    EXPECT_TRUE(CheckStorageFolder(temp.MakeFolder("fine")).ok);
    EXPECT_EQ(CheckStorageFolder(temp.Path("gone")).reason,
              "The storage folder " + temp.Path("gone") + " is missing");
    EXPECT_EQ(CheckStorageFolder(temp.MakeFile("file")).reason,
              temp.Path("file") + " is not a folder");
    EXPECT_EQ(CheckStorageFolder("").reason, "No storage folder is chosen");

    // Refused permissions hold for a user other than root.
    temp.OpenToEveryone();
    const std::string locked = temp.MakeFolder("locked");
    const std::string readOnly = temp.MakeFolder("read-only");
    ::chmod(locked.c_str(), 0);
    ::chmod(readOnly.c_str(), 0555);
    std::string reasons;
    const int status = test::RunUnprivileged([&] {
        reasons = CheckStorageFolder(locked).reason + "|" + CheckStorageFolder(readOnly).reason;
        const bool expected = reasons == "The storage folder " + locked +
                                             " cannot be read|The storage folder " + readOnly +
                                             " cannot be written";
        return expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "as an unprivileged user";

    // A volume mounted read-only, and one full past the reserve, hold for root too.
    const std::string mounted = temp.MakeFolder("volume");
    test::SmallFolder volume(mounted, 1 << 20);
    if (!volume.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + volume.Error());
    EXPECT_TRUE(CheckStorageFolder(mounted).ok);
    {
        // Filled until the volume refuses more.
        std::ofstream filler(mounted + "/filler", std::ios::binary);
        filler << std::string(1 << 20, 'f');
    }
    EXPECT_EQ(CheckStorageFolder(mounted).reason,
              "The disk of the storage folder " + mounted + " is full");
    ASSERT_TRUE(volume.SetReadOnly(true));
    EXPECT_EQ(CheckStorageFolder(mounted).reason,
              "The storage folder " + mounted + " cannot be written");
}

} // namespace
} // namespace tesra
