#include "tests/reliability/StorageUnderFaults.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"

#include <cstdlib>
#include <functional>
#include <random>
#include <sys/statvfs.h>

namespace tesra {
namespace {

using test::RelayClient;
namespace talk = test::conversation;

// The seed of the cut offsets: BRUMET_FAULT_SEED when set, so that a run
// can be repeated exactly.
unsigned FaultSeed() {
    const char* text = std::getenv("BRUMET_FAULT_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20261215u;
}

// One kind of request, as a remote client sends it whole, the files it may
// leave behind (with their only allowed content) when it is cut, and what
// the client sends afterwards: a transfer in parts stays open across links
// until the client cancels it, as a client does when a transfer fails.
struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::map<std::string, std::string> mayAppear;
    std::string cancel = {};
};

// Scratch objects for the mutations and each kind of request as a whole
// conversation.
class StorageFaults : public test::StorageUnderFaults {
protected:
    void SetUp() override {
        StorageUnderFaults::SetUp();
        upload = Pattern(9 * kMiB + 17, 2);
        moving = Pattern(5 * kMiB, 3);
        removing = Pattern(1 * kMiB, 4);
    }

    // The objects the mutations act on, made afresh before every run.
    void PrepareScratch() {
        for (const char* path :
             {"/up.bin", "/parts.bin", "/copied.bin", "/moved.bin", "/newdir", "/scratch"}) {
            std::filesystem::remove_all(storage + path);
        }
        MakeFile("scratch/m.bin", moving);
        MakeFile("scratch/n.bin", moving);
        MakeFile("scratch/r.bin", removing);
    }

    std::map<std::string, std::string> Scratch() const {
        return {{"/scratch/m.bin", Sha256Hex(moving)},
                {"/scratch/n.bin", Sha256Hex(moving)},
                {"/scratch/r.bin", Sha256Hex(removing)}};
    }

    std::vector<Case> Cases() {
        const std::string big = "/keep/big.bin";
        return {
            {"List",
             [] { return MakeFrame(R"({"requestType": "List", "path": "/", "recursive": "1"})"); },
             {}},
            {"Meta",
             [] {
                 return talk::Items("Meta", R"({"path": "/keep/small.txt"}, {"path": "/keep"})");
             },
             {}},
            {"Hash", [] { return talk::Items("Hash", R"({"path": "/keep/big.bin"})"); }, {}},
            {"Download", [=] { return talk::Request("Download", big); }, {}},
            {"DownloadParts",
             [=] { return talk::PartsDownload(big, 9 * kMiB + 3); },
             {},
             talk::Request("CancelDownload", big)},
            {"Thumbnail",
             [] {
                 return talk::Request("Thumbnail", "/keep/picture.jpg",
                                      R"(, "maxWidth": "32", "maxHeight": "32")");
             },
             {}},
            {"Upload",
             [this] { return talk::StreamedUpload("/up.bin", upload); },
             {{"/up.bin", Sha256Hex(upload)}}},
            {"UploadParts",
             [this] { return talk::PartsUpload(rawKey, "/parts.bin", upload); },
             {{"/parts.bin", Sha256Hex(upload)}},
             talk::Request("CancelUpload", "/parts.bin")},
            {"Mutations",
             [] {
                 return talk::Items("CreateFolder", R"({"path": "/newdir/a/b"})") +
                        talk::Items("Copy", talk::Pair("/scratch/m.bin", "/copied.bin")) +
                        talk::Items("Move", talk::Pair("/scratch/n.bin", "/moved.bin")) +
                        talk::Items("Remove", R"({"path": "/scratch/r.bin"})");
             },
             {{"/copied.bin", Sha256Hex(moving)}, {"/moved.bin", Sha256Hex(moving)}}},
            {"Shares",
             [] {
                 return MakeFrame(
                            R"({"requestType": "CreateShare", "shareId": "cut-share", "path": "/keep"})") +
                        MakeFrame(
                            R"({"requestType": "List", "path": "/", "sharedOperationId": "cut-share"})") +
                        MakeFrame(R"({"requestType": "ShareInfo", "shareId": "cut-share"})") +
                        MakeFrame(R"({"requestType": "RevokeShare", "shareId": "cut-share"})");
             },
             {}},
        };
    }

    // Cuts one conversation at `at` bytes in `direction`, then checks.
    void CutAndCheck(const Case& one, const std::string& direction, size_t at) {
        PrepareScratch();
        const std::string what =
            std::string(one.name) + " cut " + direction + " at " + std::to_string(at);
        service->SetRelayFaults(R"({"rules": [{"direction": ")" + direction +
                                R"(", "cut": true, "times": 1, "at": )" + std::to_string(at) +
                                "}]}");
        faultStart = std::chrono::steady_clock::now();
        {
            RelayClient client;
            ASSERT_TRUE(client.Connect()) << what;
            client.SendRaw(one.bytes() + talk::EndMarker());
            std::string frame;
            while (client.ReadFrame(frame)) {
                ASSERT_FALSE(talk::IsEndMarkerReply(frame))
                    << what << ": the conversation was not cut";
            }
        }
        if (!one.cancel.empty()) Converse(one.cancel);
        auto allowed = Scratch();
        allowed.insert(one.mayAppear.begin(), one.mayAppear.end());
        ExpectSurvived(allowed, what);
    }

    std::string upload;
    std::string moving;
    std::string removing;
};

// The relay cuts one kind of request at seeded random offsets, as often
// towards the link as towards the client; transfers, whose bytes most cuts
// fall into in practice, three times each way, the others twice. The
// campaign (`make cuts`) sets the rounds for every kind with
// BRUMET_CUT_ROUNDS, and adds BRUMET_STALL_ROUNDS rounds of pauses at
// seeded offsets, shorter and longer than the watchdog by turns.
class RelayCuts : public StorageFaults, public ::testing::WithParamInterface<const char*> {
protected:
    // Pauses are measured against a short watchdog; plain cuts keep the
    // fixture's long one, so that a loaded machine (a sanitizer run) never
    // mistakes a slow whole run for a stall.
    static constexpr unsigned kShortWatchdogMs = 2000;
    RelayCuts() {
        if (StallRounds() > 0) watchdogMs = kShortWatchdogMs;
    }

    static int Setting(const char* name, int otherwise) {
        const char* text = std::getenv(name);
        return text != nullptr ? std::atoi(text) : otherwise;
    }
    static int CutRounds(const std::string& name) {
        return Setting("BRUMET_CUT_ROUNDS", name.find("load") != std::string::npos ? 3 : 2);
    }
    static int StallRounds() { return Setting("BRUMET_STALL_ROUNDS", 0); }

    // Pauses one conversation at `at` bytes in `direction`, then checks: it
    // completes or the link restarts, and either way nothing is lost.
    void StallAndCheck(const Case& one, const std::string& direction, size_t at, double seconds) {
        PrepareScratch();
        const std::string what = std::string(one.name) + " paused " + std::to_string(seconds) +
                                 " s " + direction + " at " + std::to_string(at);
        service->SetRelayFaults(R"({"rules": [{"direction": ")" + direction +
                                R"(", "times": 1, "at": )" + std::to_string(at) + R"(, "stall": )" +
                                std::to_string(seconds) + "}]}");
        faultStart = std::chrono::steady_clock::now();
        {
            RelayClient client;
            ASSERT_TRUE(client.Connect()) << what;
            client.SendRaw(one.bytes() + talk::EndMarker());
            std::string frame;
            while (client.ReadFrame(frame, std::chrono::seconds(30)) &&
                   !talk::IsEndMarkerReply(frame)) {
            }
            client.Release();
        }
        if (!one.cancel.empty()) Converse(one.cancel);
        auto allowed = Scratch();
        allowed.insert(one.mayAppear.begin(), one.mayAppear.end());
        ExpectSurvived(allowed, what);
    }
};

TEST_P(RelayCuts, SurviveCutsAtRandomOffsetsBothWays) {
    const unsigned seed = FaultSeed();
    std::mt19937_64 random(seed + std::hash<std::string>()(GetParam()));
    const int cutRounds = CutRounds(GetParam());
    for (const Case& one : Cases()) {
        if (std::string(one.name) != GetParam()) continue;
        // A whole run first: how many bytes go each way.
        PrepareScratch();
        size_t toClient = 0;
        const std::string bytes = one.bytes();
        Converse(bytes, &toClient);
        const size_t toLink = bytes.size();
        for (int round = 0; round < cutRounds; ++round) {
            CutAndCheck(one, "to-link", random() % toLink);
            CutAndCheck(one, "to-client", random() % toClient);
        }
        for (int round = 0; round < StallRounds(); ++round) {
            const double seconds = (round % 2 == 0 ? 0.4 : 1.5) * kShortWatchdogMs / 1000;
            StallAndCheck(one, "to-link", random() % toLink, seconds);
            StallAndCheck(one, "to-client", random() % toClient, seconds);
        }
    }
    EXPECT_EQ(injected, 2 * (cutRounds + StallRounds())) << "no such case";
    PrintFigures(std::string("relay cuts of ") + GetParam() + " (seed " + std::to_string(seed) +
                 ")");
}

INSTANTIATE_TEST_SUITE_P(RequestTypes, RelayCuts,
                         ::testing::Values("List", "Meta", "Hash", "Download", "DownloadParts",
                                           "Thumbnail", "Upload", "UploadParts", "Mutations",
                                           "Shares"));

// The relay stops forwarding. A link waiting for a request gives up after
// its watchdog and comes back. Inside a transfer, a pause shorter than the
// watchdog is waited out and the transfer completes whole; one longer ends
// the transfer (no byte moved for the watchdog's time), the link restarts,
// and nothing partial is left.
class RelayStalls : public StorageFaults {
protected:
    // Long enough that a loaded machine (a sanitizer run) never goes that
    // long without a byte of a transfer that is only slow.
    static constexpr unsigned kShortWatchdogMs = 4000;
    RelayStalls() { watchdogMs = kShortWatchdogMs; }

    void Stall(const std::string& direction, size_t at, double seconds) {
        service->SetRelayFaults(R"({"rules": [{"direction": ")" + direction +
                                R"(", "times": 1, "at": )" + std::to_string(at) + R"(, "stall": )" +
                                std::to_string(seconds) + "}]}");
        faultStart = std::chrono::steady_clock::now();
    }

    // Whether a conversation reached its end; the bytes that came back.
    static bool Completes(const std::string& bytes, size_t& received) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendRaw(bytes + talk::EndMarker());
        received = 0;
        std::string frame;
        while (client.ReadFrame(frame, std::chrono::seconds(30))) {
            received += kFrameHeaderSize + frame.size();
            if (talk::IsEndMarkerReply(frame)) {
                client.Release();
                return true;
            }
        }
        return false;
    }

    static constexpr double kLongerThanTheWatchdog = 1.5 * kShortWatchdogMs / 1000;
    static constexpr double kShorterThanTheWatchdog = 0.2 * kShortWatchdogMs / 1000;
};

TEST_F(RelayStalls, BeforeARequestRestartTheLink) {
    PrepareScratch();
    // Four bytes into the first request's length: the link is still waiting.
    Stall("to-link", 4, kLongerThanTheWatchdog);
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    client.SendRaw(talk::Items("Meta", R"({"path": "/keep/small.txt"})") + talk::EndMarker());
    std::string frame;
    while (client.ReadFrame(frame, std::chrono::seconds(30))) {
        ASSERT_FALSE(talk::IsEndMarkerReply(frame)) << "the link outlived its watchdog";
    }
    ExpectSurvived(Scratch(), "request stalled past the watchdog");
    PrintFigures("relay stall before a request");
}

TEST_F(RelayStalls, InsideATransferAShortPauseIsWaitedOutAndALongOneEndsIt) {
    const std::string bytes = talk::StreamedUpload("/up.bin", upload);
    // The download has to outgrow what the kernel buffers between the link
    // and the paused relay (receive buffers grow to 32 MiB here): a smaller
    // one is all sent, and its link never stalls.
    const std::string large = Pattern(64 * kMiB, 5);
    MakeFile("large.bin", large);
    auto allowed = Scratch();
    allowed["/up.bin"] = Sha256Hex(upload);
    allowed["/large.bin"] = Sha256Hex(large);
    for (const double seconds : {kShorterThanTheWatchdog, kLongerThanTheWatchdog}) {
        const bool waitedOut = seconds < kShortWatchdogMs / 1000.0;
        const std::string what = std::to_string(seconds) + " s pause in ";
        PrepareScratch();
        Stall("to-link", bytes.size() / 2, seconds);
        size_t received = 0;
        EXPECT_EQ(Completes(bytes, received), waitedOut) << what << "an upload";
        ExpectSurvived(allowed, what + "an upload");
        EXPECT_EQ(Snapshot().count("/up.bin"), waitedOut ? 1u : 0u) << what;

        Stall("to-client", 3000000, seconds);
        EXPECT_EQ(Completes(talk::Request("Download", "/large.bin"), received), waitedOut)
            << what << "a download";
        if (waitedOut) {
            EXPECT_GT(received, large.size()) << what;
        } else {
            EXPECT_LT(received, large.size()) << what;
        }
        ExpectSurvived(allowed, what + "a download");
    }
    PrintFigures("relay stalls inside transfers");
}

// The service's API fails and hangs while the links sign in.
class ApiFaults : public test::StorageUnderFaults {
protected:
    void BeforeLinksStart() override {
        service->SetFaults(R"({"rules": [
            {"route": "/sign-in", "times": 3, "status": 500},
            {"route": "/sign-in", "times": 1, "drop": true},
            {"route": "/sign-in", "times": 1, "body": "{\"token\": "},
            {"route": "/sign-in", "times": 1, "delay": 3}]})");
        faultStart = std::chrono::steady_clock::now();
    }
};

TEST_F(ApiFaults, LinksSignInOnceTheApiAnswersAgain) {
    EXPECT_GE(service->Requests("/sign-in").size(), 6u);
    ExpectSurvived({}, "sign-in failing, dropped, malformed and slow");
    PrintFigures("API faults");
}

// The storage folder disappears while the links serve it, then returns.
TEST_F(StorageFaults, AStorageFolderThatDisappearsIsRefusedAndServedAgainOnceBack) {
    const std::string away = storage + ".away";
    faultStart = std::chrono::steady_clock::now();
    RelayClient reader;
    ASSERT_TRUE(reader.Connect());
    reader.SendRaw(talk::Request("Download", "/keep/big.bin"));
    std::string frame;
    ASSERT_TRUE(reader.ReadFrame(frame));
    std::filesystem::rename(storage, away);
    const auto replies = Converse(MakeFrame(R"({"requestType": "List", "path": "/"})") +
                                  talk::Items("Meta", R"({"path": "/keep/small.txt"})") +
                                  talk::StreamedUpload("/up.bin", "while gone") +
                                  talk::Items("CreateFolder", R"({"path": "/made-while-gone"})"));
    // The refused upload's frames are read as requests of their own.
    ASSERT_GE(replies.size(), 4u);
    for (const std::string& reply : replies)
        EXPECT_TRUE(Refused(reply)) << reply;
    EXPECT_FALSE(std::filesystem::exists(storage)) << "something made the root again";
    // The download in flight ends one way or another; the file is whole.
    while (reader.ReadFrame(frame) && !frame.empty()) {
    }
    reader.Release();
    std::filesystem::rename(away, storage);
    ExpectSurvived({}, "storage folder gone and back");
    PrintFigures("storage folder gone");
}

// A storage folder on a small file system of its own: full, or read-only.
class SmallStorage : public test::StorageUnderFaults {
protected:
    void PrepareStorage() override {
        small = std::make_unique<test::SmallFolder>(storage, 14 * kMiB);
        if (!small->IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + small->Error());
        MakeFile("a.txt", "abc");
    }

    void TearDown() override {
        links.Stop();
        small.reset();
        StorageUnderFaults::TearDown();
    }

    std::unique_ptr<test::SmallFolder> small;
};

TEST_F(SmallStorage, AFullDiskFailsTheUploadsAndLosesNothing) {
    const std::string content = Pattern(8 * kMiB, 9);
    faultStart = std::chrono::steady_clock::now();
    const auto streamed = Converse(talk::StreamedUpload("/full.bin", content));
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(StatusOf(streamed[0]), "FailedToWriteToFile") << streamed[0];
    ExpectSurvived({}, "disk full during a streamed upload");

    faultStart = std::chrono::steady_clock::now();
    const auto parts = Converse(talk::PartsUpload(rawKey, "/full-parts.bin", content));
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(Refused(parts.back())) << parts.back();
    Converse(talk::Request("CancelUpload", "/full-parts.bin"));
    ExpectSurvived({}, "disk full during an upload in parts");

    faultStart = std::chrono::steady_clock::now();
    const auto copy = Converse(talk::Items("Copy", talk::Pair("/keep/big.bin", "/copy.bin")));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_TRUE(Refused(copy[0])) << copy[0];
    ExpectSurvived({}, "disk full during a copy");

    // Space left once the failures cleaned up after themselves.
    const auto fits = Converse(talk::StreamedUpload("/fits.txt", "fits") +
                               talk::Items("Meta", R"({"path": "/fits.txt"})"));
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(Statuses(fits[0]), std::vector<std::string>{"OK"}) << fits[0];
    PrintFigures("disk full");
}

// A visitor cannot fill the disk: an upload that would eat into the reserve
// kept free (1 % of the volume) stops, and gives its space back.
TEST_F(SmallStorage, AnUploadStopsAtTheDisksReserve) {
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(storage.c_str(), &volume), 0);
    const uint64_t available = volume.f_bavail * volume.f_frsize;
    const std::string content = Pattern(available - 32 * 1024, 4);
    faultStart = std::chrono::steady_clock::now();
    const auto streamed = Converse(talk::StreamedUpload("/almost-all.bin", content));
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(StatusOf(streamed[0]), "FailedToWriteToFile") << streamed[0];
    ExpectSurvived({}, "an upload into the disk's reserve");
    ASSERT_EQ(::statvfs(storage.c_str(), &volume), 0);
    EXPECT_GE(volume.f_bavail * volume.f_frsize + 64 * 1024, available);
}

TEST_F(SmallStorage, AReadOnlyStorageRefusesChangesAndLosesNothing) {
    ASSERT_TRUE(small->SetReadOnly(true));
    faultStart = std::chrono::steady_clock::now();
    const auto replies = Converse(talk::StreamedUpload("/ro.bin", "refused") +
                                  talk::Request("StartUpload", "/ro-parts.bin") +
                                  talk::Items("CreateFolder", R"({"path": "/ro-dir"})") +
                                  talk::Items("Remove", R"({"path": "/keep/small.txt"})") +
                                  talk::Items("Move", talk::Pair("/keep/small.txt", "/moved.txt")));
    ASSERT_GE(replies.size(), 4u);
    for (const std::string& reply : replies)
        EXPECT_TRUE(Refused(reply)) << reply;
    ASSERT_TRUE(small->SetReadOnly(false));
    ExpectSurvived({}, "storage read-only");
    PrintFigures("storage read-only");
}

} // namespace
} // namespace tesra
