#include "tests/reliability/StorageUnderFaults.h"
#include "tests/support/HostilePictures.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tesra {
namespace {

// Under a sanitizer freed memory is held aside (AddressSanitizer's
// quarantine) or shadowed, so resident memory grows by design: it is only
// compared in a plain build. Descriptors and threads are checked in every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryIsComparable = false;
#else
constexpr bool kResidentMemoryIsComparable = true;
#endif

using test::Eventually;
using test::RelayClient;
namespace talk = test::conversation;

size_t CountEntries(const char* folder) {
    size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

size_t OpenDescriptors() { return CountEntries("/proc/self/fd"); }
size_t Threads() { return CountEntries("/proc/self/task"); }

std::chrono::seconds LoadDuration() {
    const char* text = std::getenv("BRUMET_LOAD_SECONDS");
    return std::chrono::seconds(text != nullptr ? std::atoi(text) : 20);
}

// Four remote clients keep the four links busy with a mixed stream of
// requests for a bounded time; every reply is checked.
class Load : public test::StorageUnderFaults {
protected:
    void SetUp() override {
        // A sanitizer's runtime starts a thread of its own with the first
        // thread the process makes; one is made and joined first, so that the
        // count before Start already holds it.
        std::thread([] {}).join();
        threadsBeforeLinks = Threads();
        StorageUnderFaults::SetUp();
        // Transfers in parts hold their file exclusively: one file per client.
        for (int client = 0; client < LinkSet::kLinkCount; ++client)
            MakeFile(Own(client), Pattern(kMiB + 5, 6 + client));
        // The replies of the requests that read, as a quiet storage gives them.
        for (const std::string& bytes : Reading())
            expected.push_back(Converse(bytes));
    }

    static std::string Own(int client) { return "keep/c" + std::to_string(client) + ".bin"; }

    static std::vector<std::string> Reading() {
        return {MakeFrame(R"({"requestType": "List", "path": "/keep", "recursive": "1"})"),
                talk::Items("Meta", R"({"path": "/keep/small.txt"}, {"path": "/keep/c0.bin"})"),
                talk::Items("Hash", R"({"path": "/keep/big.bin"}, {"path": "/keep/small.txt"})")};
    }

    // One round of one client: reads, transfers both ways in both forms,
    // mutations and shares in a folder of its own. Returns the requests sent.
    size_t Round(int client, int round) {
        size_t requests = 0;
        for (size_t i = 0; i < Reading().size(); ++i, ++requests)
            EXPECT_EQ(Converse(Reading()[i]), expected[i]) << "client " << client;

        const std::string own = "/" + Own(client);
        const std::string content = test::ReadWholeFile(storage + own);
        EXPECT_EQ(Sha256Hex(DownloadStreamed(own)), Sha256Hex(content));
        EXPECT_EQ(Sha256Hex(DownloadInParts(own)), Sha256Hex(content));
        requests += 1 + 3;

        const std::string mine = "/load/c" + std::to_string(client);
        const std::string upload = Pattern(kMiB / 2 + round, client * 1000 + round);
        const auto streamed = Converse(talk::StreamedUpload(mine + "/s.bin", upload) +
                                       talk::Items("Meta", R"({"path": ")" + mine + "/s.bin\"}"));
        EXPECT_EQ(streamed.size(), 1u); // the Meta's: a stored upload is not answered
        for (const std::string& reply :
             Converse(talk::PartsUpload(rawKey, mine + "/p.bin", upload)))
            EXPECT_TRUE(AllOk(reply)) << reply;
        EXPECT_EQ(Sha256Hex(test::ReadWholeFile(storage + mine + "/s.bin")), Sha256Hex(upload));
        EXPECT_EQ(Sha256Hex(test::ReadWholeFile(storage + mine + "/p.bin")), Sha256Hex(upload));
        requests += 2 + 3;

        const std::string share = "load-" + std::to_string(client);
        const auto changes =
            Converse(talk::Items("CreateFolder", R"({"path": ")" + mine + "/d\"}") +
                     talk::Items("Copy", talk::Pair(mine + "/s.bin", mine + "/d/c.bin")) +
                     talk::Items("Move", talk::Pair(mine + "/d/c.bin", mine + "/m.bin")) +
                     talk::Items("Remove", R"({"path": ")" + mine + "/m.bin\"}") +
                     MakeFrame(R"({"requestType": "CreateShare", "shareId": ")" + share +
                               R"(", "path": ")" + mine + "\"}") +
                     MakeFrame(R"({"requestType": "List", "path": "/d", "sharedOperationId": ")" +
                               share + "\"}") +
                     MakeFrame(R"({"requestType": "RevokeShare", "shareId": ")" + share + "\"}"));
        EXPECT_EQ(changes.size(), 7u);
        for (size_t i = 0; i < changes.size(); ++i) {
            // The visitor's List may find every other link busy with the
            // other clients: the last free link is the owner's.
            if (i == 5 && IsKeptForTheOwner(changes[i])) {
                ++visitorsTurnedAway;
                continue;
            }
            EXPECT_TRUE(AllOk(changes[i])) << changes[i];
        }
        EXPECT_FALSE(std::filesystem::exists(storage + mine + "/m.bin"));
        return requests + 7;
    }

    static bool IsKeptForTheOwner(const std::string& reply) {
        return StatusOf(reply) == "TooManyRequests" &&
               reply.find("The last free link is kept for the owner") != std::string::npos;
    }

    // A reply and, for item replies, every item of it says "OK".
    static bool AllOk(const std::string& reply) {
        if (StatusOf(reply) != "OK") return false;
        for (const std::string& status : Statuses(reply))
            if (status != "OK") return false;
        return true;
    }

    std::string DownloadStreamed(const std::string& path) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendRaw(talk::Request("Download", path));
        std::string content;
        std::string frame;
        while (client.ReadFrame(frame) && !frame.empty()) {
            // JSON where bytes belong: the download was refused.
            EXPECT_FALSE(content.empty() && frame[0] == '{' && StatusOf(frame) != "") << frame;
            content += frame;
        }
        client.Release();
        return content;
    }

    std::string DownloadInParts(const std::string& path) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendRaw(talk::PartsDownload(path, kMiB + 5));
        std::string content;
        std::string frame;
        EXPECT_TRUE(client.ReadFrame(frame)); // StartDownload
        EXPECT_EQ(StatusOf(frame), "OK");
        for (;;) {
            EXPECT_TRUE(client.ReadFrame(frame));
            if (StatusOf(frame) != "OK") break;
            std::string part;
            std::string plain;
            EXPECT_TRUE(client.ReadFrame(part));
            EXPECT_TRUE(DecryptPart(rawKey, part, plain));
            content += plain;
        }
        EXPECT_EQ(StatusOf(frame), "EndOfFile");
        client.Release();
        return content;
    }

    size_t threadsBeforeLinks = 0;
    std::vector<std::vector<std::string>> expected;
    std::atomic<size_t> visitorsTurnedAway{0};
};

TEST_F(Load, FourLinksServeAMixedStreamWithFlatMemoryAndDescriptors) {
    const auto end = std::chrono::steady_clock::now() + LoadDuration();
    std::atomic<size_t> served{0};
    std::atomic<int> rounds{0};
    size_t residentWarm = 0;
    size_t descriptorsWarm = 0;
    std::vector<std::thread> clients;
    for (int client = 0; client < LinkSet::kLinkCount; ++client) {
        clients.emplace_back([&, client] {
            for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
                served += Round(client, round);
                if (++rounds == 2 * LinkSet::kLinkCount) { // warmed up
                    residentWarm = ResidentBytes();
                    descriptorsWarm = OpenDescriptors();
                }
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    ASSERT_GT(rounds, 2 * LinkSet::kLinkCount) << "too few rounds to compare";
    const size_t residentEnd = ResidentBytes();
    const size_t descriptorsEnd = OpenDescriptors();
    if (kResidentMemoryIsComparable) {
        EXPECT_LT(residentEnd, residentWarm + 24 * kMiB);
    }
    EXPECT_LE(descriptorsEnd, descriptorsWarm + 2);
    EXPECT_EQ(LiveLinks(), static_cast<size_t>(LinkSet::kLinkCount));
    EXPECT_EQ(TemporaryFiles(), 0u);

    links.Stop();
    EXPECT_TRUE(Eventually([&] { return Threads() <= threadsBeforeLinks; }))
        << Threads() << " threads after Stop, " << threadsBeforeLinks << " before Start";
    std::cout << "[figures] load: " << served << " requests in " << rounds << " rounds over "
              << LoadDuration().count() << " s on " << LinkSet::kLinkCount << " links ("
              << visitorsTurnedAway << " visitors' Lists turned away from the owner's last link)"
              << "; resident memory " << residentWarm / kMiB << " -> " << residentEnd / kMiB
              << " MiB; open descriptors " << descriptorsWarm << " -> " << descriptorsEnd
              << "; threads after Stop " << Threads() << " (before Start " << threadsBeforeLinks
              << ")" << std::endl;
}

// A 30000 x 30000 PNG of a few kilobytes, asked for at full size through a
// link: answered with a failure in seconds, and the program itself holds
// none of its decoding.
TEST_F(Load, ADecompressionBombCostsTheProgramNoMemory) {
    MakeFile("bomb.png", test::DeclaredHugePng(30000));
    const size_t residentBefore = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> replies = Converse(MakeFrame(
        R"({"requestType": "Thumbnail", "maxWidth": 30000, "maxHeight": 30000, "path": "/bomb.png"})"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(StatusOf(replies[0]), "Unsupported");
    EXPECT_LT(took, std::chrono::seconds(10));
    if (kResidentMemoryIsComparable) {
        EXPECT_LT(ResidentBytes(), residentBefore + 64 * kMiB);
    }
    EXPECT_EQ(LiveLinks(), static_cast<size_t>(LinkSet::kLinkCount));
}

} // namespace
} // namespace tesra
