// What a share's visitor, or any remote client, can do to the owner through
// the real links: each case is an attack that once worked.
#include "api/SelfUpdatePolicy.h"
#include "api/Updater.h"
#include "files/ShareStore.h"
#include "link/Frame.h"
#include "link/LinkSet.h"
#include "platform/DiskReserve.h"
#include "platform/Logging.h"
#include "tests/reliability/StorageUnderFaults.h"
#include "tests/support/Required.h"
#include "tests/support/ScopedSeams.h"
#include "tests/support/SmallFolder.h"
#include "transfer/DecipherFailures.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/ThumbnailCache.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace tesra {
namespace {

using test::Eventually;
using test::RelayClient;
namespace talk = test::conversation;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kNotThroughAShare = "Not served through a share";

// Under a sanitizer memory is held aside (AddressSanitizer's quarantine) and
// address space reserved for shadows: memory is measured in a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Shares handed to strangers: of a folder, read-only and writable, of the
// whole storage (writable), and of another folder.
class Strangers : public test::StorageUnderFaults {
protected:
    void PrepareStorage() override {
        MakeFile("Shared/doc.txt", "shared document");
        MakeFile("Shared/sub/x.txt", "x");
        MakeFile("Private/secret.txt", "private secret");
        MakeFile("reports/2026.pdf", "the annual report");
        temp.MakeFile("outside.txt", "outside secret");
        for (const Share& share :
             {Share("ro", "/Shared", false, false), Share("rw", "/Shared", false, true),
              Share("rw-root", "/", false, true), Share("ro-reports", "/reports", false, false)}) {
            ASSERT_EQ(ShareStore::InsertOne(share), StatusCode::OK);
        }
    }

    // The one reply to one request, through a link of its own.
    std::string Reply(const std::string& request) {
        const auto replies = Converse(MakeFrame(request));
        return replies.empty() ? std::string() : replies.front();
    }

    static std::string Through(const std::string& request, const std::string& shareId) {
        return talk::WithShare(request, shareId);
    }

    std::set<std::string> WorkFolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(storage + "/.brumet"))
            names.insert(entry.path().filename().string());
        return names;
    }

    static std::string DescriptionOf(const std::string& reply) {
        JsonDocument document;
        document.Parse(reply);
        return document.GetString("description");
    }
};

// Who may send what (the request catalogue; docs/RELIABILITY.md shows it):
// every request type, sent by the owner and by visitors of a writable and
// of a read-only share.
TEST_F(Strangers, EveryRequestTypeIsServedOrRefusedAsTheTableSays) {
    const std::string part = MakeFrame("not a part") + MakeEndFrame();
    // One request of each type, who may send it (as this test expects it,
    // apart from the catalogue), and what the client sends after it.
    struct Row {
        std::string request;
        Senders senders;
        std::string then;
    };
    const std::map<std::string, Row> requests = {
        {"Heartbeat", {R"({"requestType": "Heartbeat"})", Senders::AnyShare, ""}},
        {"List", {R"({"requestType": "List", "path": "/"})", Senders::AnyShare, ""}},
        {"Meta", {R"({"requestType": "Meta", "path": "/"})", Senders::AnyShare, ""}},
        {"Hash", {R"({"requestType": "Hash", "path": "/"})", Senders::AnyShare, ""}},
        {"StorageStatus", {R"({"requestType": "StorageStatus"})", Senders::AnyShare, ""}},
        {"Download", {R"({"requestType": "Download", "path": "/"})", Senders::AnyShare, ""}},
        {"StartDownload", {R"({"requestType": "StartDownload", "path": "/"})", Senders::Owner, ""}},
        {"DownloadPart",
         {R"({"requestType": "DownloadPart", "path": "/none"})", Senders::Owner, ""}},
        {"CancelDownload",
         {R"({"requestType": "CancelDownload", "path": "/none"})", Senders::AnyShare, ""}},
        {"Thumbnail", {R"({"requestType": "Thumbnail", "path": "/none"})", Senders::AnyShare, ""}},
        {"ShareInfo",
         {R"({"requestType": "ShareInfo", "shareId": "none"})", Senders::AnyShare, ""}},
        {"CreateShare",
         {R"({"requestType": "CreateShare", "path": "/none", "shareId": "new"})", Senders::AnyShare,
          ""}},
        {"CreateFolder",
         {R"({"requestType": "CreateFolder", "path": "/../x"})", Senders::WritableShare, ""}},
        {"Remove", {R"({"requestType": "Remove", "path": "/none"})", Senders::WritableShare, ""}},
        {"Move",
         {R"({"requestType": "Move", "path": "/none", "destinationPath": "/m"})",
          Senders::WritableShare, ""}},
        {"Copy",
         {R"({"requestType": "Copy", "path": "/none", "destinationPath": "/c"})",
          Senders::WritableShare, ""}},
        {"Upload", {R"({"requestType": "Upload", "path": "/"})", Senders::WritableShare, ""}},
        {"StartUpload", {R"({"requestType": "StartUpload", "path": "/"})", Senders::Owner, ""}},
        {"UploadPart", {R"({"requestType": "UploadPart", "path": "/none"})", Senders::Owner, part}},
        {"FinishUpload",
         {R"({"requestType": "FinishUpload", "path": "/none"})", Senders::Owner, ""}},
        {"CancelUpload",
         {R"({"requestType": "CancelUpload", "path": "/none"})", Senders::WritableShare, ""}},
        {"RevokeShare",
         {R"({"requestType": "RevokeShare", "shareId": "none"})", Senders::WritableShare, ""}},
        {"SignIn", {R"({"requestType": "SignIn"})", Senders::Owner, ""}},
        {"SignOut", {R"({"requestType": "SignOut"})", Senders::Owner, ""}},
        {"VisualOperation",
         {R"({"requestType": "VisualOperation", "message": "m", "mode": "popup", "type": "info"})",
          Senders::Owner, ""}},
    };
    const auto types = handlers->Types();
    EXPECT_EQ(types.size(), requests.size());
    for (const RequestType& type : types) {
        const auto found = requests.find(type.name);
        ASSERT_NE(found, requests.end()) << type.name << ": no request of this type is tried";
        const auto& [request, senders, then] = found->second;
        EXPECT_EQ(type.senders, senders) << type.name << ": the catalogue lets others send it";
        for (const Sender sender : {Sender::Owner, Sender::WritableShare, Sender::ReadOnlyShare}) {
            const auto refusal = RefusalOf(type.senders, sender);
            const std::string text =
                sender == Sender::Owner
                    ? request
                    : Through(request, sender == Sender::WritableShare ? "rw" : "ro");
            // A refused request leaves what follows it to be read as requests.
            const auto replies = Converse(MakeFrame(text) + (refusal ? "" : then) +
                                          MakeFrame(R"({"requestType": "Heartbeat"})"));
            ASSERT_FALSE(replies.empty()) << text;
            const bool linkServed = !type.factory && sender == Sender::Owner;
            const std::string reply = linkServed && replies.size() == 1 ? "" : replies.front();
            if (!refusal) {
                EXPECT_NE(StatusOf(reply), "ReadOnly") << text << "\n" << reply;
                EXPECT_NE(StatusOf(reply), "Unsupported") << text << "\n" << reply;
                continue;
            }
            // Each refusal as the documentation words it.
            const bool ownerOnly = type.senders == Senders::Owner;
            EXPECT_EQ(StatusOf(reply), ownerOnly ? "Unsupported" : "ReadOnly") << text;
            EXPECT_EQ(DescriptionOf(reply),
                      ownerOnly ? kNotThroughAShare
                                : "Cannot modify read-only shared files or directories");
            EXPECT_EQ(replies.back(), HeartbeatReply()) << text;
        }
    }
    EXPECT_EQ(Notifications(), (std::vector<std::string>{"sign-in", "sign-out"}));
}

// The requests the link serves itself act for the owner, never for a
// visitor: one frame through a share once signed the owner out.
TEST_F(Strangers, LinkRequestsThroughAShareAreRefusedAndTheLinkGoesOn) {
    const char* const requests[] = {
        R"({"requestType": "SignOut"})",
        R"({"requestType": "SignIn"})",
        R"({"requestType": "VisualOperation", "message": "visit https://x.example/verify",
            "mode": "dialog", "type": "error"})",
        R"({"requestType": "VisualOperation", "message": "hi", "mode": "tray", "type": "info"})",
    };
    for (const char* shareId : {"ro", "rw", "rw-root", "no-such-share"}) {
        for (const char* request : requests) {
            RelayClient client;
            ASSERT_TRUE(client.Connect());
            client.SendFrame(Through(request, shareId));
            client.SendFrame(R"({"requestType": "Heartbeat"})");
            std::string refusal;
            std::string heartbeat;
            ASSERT_TRUE(client.ReadFrame(refusal)) << shareId << request;
            ASSERT_TRUE(client.ReadFrame(heartbeat)) << shareId << request;
            EXPECT_NE(StatusOf(refusal), "OK") << shareId << request;
            EXPECT_EQ(heartbeat, HeartbeatReply()) << shareId << request;
            client.Release();
        }
    }
    EXPECT_EQ(StatusOf(Reply(Through(requests[0], "ro"))), "Unsupported");
    EXPECT_EQ(DescriptionOf(Reply(Through(requests[0], "ro"))), kNotThroughAShare);
    EXPECT_TRUE(Notifications().empty()) << Notifications().front();
    // The owner's own requests still reach the controller.
    EXPECT_EQ(StatusOf(Reply(requests[3])), "OK");
    EXPECT_EQ(Notifications(), std::vector<std::string>{"tray-info:hi"});
}

// What the relay shows the owner is text of one line and bounded length:
// a visitor or a forged message cannot lay out lines of its own.
TEST_F(Strangers, MessagesShownToTheOwnerLoseControlCharactersAndLength) {
    feedback->SetQuietPeriodForTesting(0);
    const struct {
        std::string json;
        std::string shown;
    } cases[] = {
        {R"(Backup done\nvisit https://x.example/verify\r\u0007\t!)",
         "Backup donevisit https://x.example/verify!"},
        {"caf\u00e9 \xe2\x80\xa8ok\xc2\x85.", "caf\u00e9 ok."},
        {std::string(600, 'a'), std::string(500, 'a')},
        {std::string(499, 'a') + "\xc3\xa9\xc3\xa9", std::string(499, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const std::string before = std::to_string(Notifications().size());
        const std::string reply = Reply(R"({"requestType": "VisualOperation", "message": ")" +
                                        c.json + R"(", "mode": "tray", "type": "error"})");
        ASSERT_EQ(StatusOf(reply), "OK") << reply;
        ASSERT_FALSE(Notifications().empty());
        EXPECT_EQ(Notifications().back(), "tray-error:" + c.shown) << c.json;
    }
}

// "sharedOperationId" is a share's identifier or absent; anything else
// once ran with the owner's whole storage as the root, and a zero
// character cut the identifier short.
TEST_F(Strangers, MalformedShareIdentifiersAreRefusedWhole) {
    const std::string removal = R"({"requestType": "Remove", "path": "/Shared/doc.txt", )";
    const std::string inShare = R"({"requestType": "Remove", "path": "/doc.txt", )";
    const struct {
        std::string request;
        std::string status;
    } cases[] = {
        {removal + R"("sharedOperationId": null})", "InvalidShareId"},
        {removal + R"("sharedOperationId": {}})", "InvalidShareId"},
        {removal + R"("sharedOperationId": []})", "InvalidShareId"},
        {removal + R"("sharedOperationId": ""})", "InvalidShareId"},
        {removal + R"("sharedOperationId": false})", "InvalidShareId"},
        {removal + R"("sharedOperationId": 12})", "InvalidShareId"},
        {removal + R"("sharedOperationId": "\u0000rw"})", "InvalidShareId"},
        {inShare + R"("sharedOperationId": "rw\u0000zz"})", "InvalidShareId"},
        {inShare + R"("sharedOperationId": ")" + std::string(257, 'r') + "\"}", "InvalidShareId"},
        // Readers differ on which of two members counts: neither does.
        {inShare + R"("sharedOperationId": "ro", "sharedOperationId": "rw"})", "InvalidJson"},
        {R"({"requestType": "Heartbeat", "requestType": "Remove", "path": "/Shared/doc.txt"})",
         "InvalidJson"},
        {R"({"requestType": "Remove", "paths": [{"path": "/x", "path": "/Shared/doc.txt"}]})",
         "InvalidJson"},
    };
    for (const auto& c : cases) {
        const std::string reply = Reply(c.request);
        EXPECT_EQ(StatusOf(reply), c.status) << c.request << "\n" << reply;
    }
    EXPECT_EQ(temp.Read("storage/Shared/doc.txt"), "shared document");
    // The same removal with a well-formed identifier is served.
    EXPECT_EQ(Statuses(Reply(inShare + R"("sharedOperationId": "rw"})")),
              std::vector<std::string>{"OK"});
    EXPECT_FALSE(temp.Has("storage/Shared/doc.txt"));
}

// A figure of /proc/self/status, in bytes.
size_t StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1)) * 1024;
    }
    return 0;
}

size_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

// The process's address space bounded to `bytes` while it lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &before_);
        const struct rlimit limit { bytes, before_.rlim_max };
        set_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &before_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool IsSet() const { return set_; }

private:
    struct rlimit before_ {};
    bool set_ = false;
};

// Resets the peak to what is resident now; false where the kernel cannot.
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// One frame of nested brackets once cost the program 1.3 GB to parse
// (four at once, 3.3 GB, and a program held to 2 GiB of address space
// died); what a frame's document costs is now bounded, and four at once
// fit in 2 GiB. The peak of resident memory is printed as a figure.
TEST_F(Strangers, FramesOfBracketsFitTheAddressSpaceAndTheLinksGoOn) {
    const std::string brackets(16 * kMiB, '[');
    // The test's own threads and libraries take address space the program
    // alone would not: 2 GiB more than they hold already.
    std::optional<AddressSpaceLimit> limit;
    if (kMemoryIsMeasurable) {
        limit.emplace(StatusBytes("VmSize") + 2048 * kMiB);
        ASSERT_TRUE(limit->IsSet());
        ASSERT_TRUE(ResetPeakResident());
    }
    const size_t before = PeakResidentBytes();
    std::vector<std::thread> clients;
    std::vector<std::string> refusals(LinkSet::kLinkCount);
    std::vector<std::string> heartbeats(LinkSet::kLinkCount);
    for (size_t i = 0; i < refusals.size(); ++i) {
        clients.emplace_back([&, i] {
            RelayClient client;
            if (!client.Connect()) return;
            client.SendRaw(MakeFrame(brackets) + MakeFrame(R"({"requestType": "Heartbeat"})"));
            if (client.ReadFrame(refusals[i], seconds(60))) client.ReadFrame(heartbeats[i]);
            client.Release();
        });
    }
    for (std::thread& client : clients)
        client.join();
    const size_t grown = PeakResidentBytes() - before;
    for (size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_EQ(StatusOf(refusals[i]), "InvalidJson") << refusals[i];
        EXPECT_EQ(DescriptionOf(refusals[i]), "Request too large to read");
        EXPECT_EQ(heartbeats[i], HeartbeatReply());
    }
    if (!kMemoryIsMeasurable) return;
    std::cout << "[figures] four 16 MiB frames of brackets at once: peak resident memory grew by "
              << grown / kMiB << " MiB" << std::endl;
}

// The working folder is refused by name, and also by identity at the step
// that acts: a link that leads back to the root once let a copy replace the
// share database and a move delete the whole working folder.
TEST_F(Strangers, TheWorkingFolderIsCheckedByIdentityAtTheLastStep) {
    ASSERT_EQ(ShareStore::InsertOne(Share("kept", "/Shared", false, false)), StatusCode::OK);
    MakeFile("forged/brumet.db", "forged database");
    MakeFile("forged/tmp/x", "forged");
    MakeFile("plain.txt", "plain");
    temp.MakeLink("storage/sub/up", "..");
    std::string database;
    ASSERT_TRUE(HashFile(temp.Path("storage/.brumet/brumet.db"), database));
    const auto workFolder = WorkFolderNames();
    const std::string into = "/sub/up/.brumet";
    for (const char* shareId : {"", "rw-root"}) {
        const auto replies = Converse(talk::InShare(
            talk::Items("Copy", talk::Pair("/forged", into)) +
                talk::Items("Copy", talk::Pair("/forged/brumet.db", into + "/brumet.db")) +
                talk::Items("Move", talk::Pair("/plain.txt", into)) +
                talk::Items("Move", talk::Pair("/forged", into)) +
                talk::Items("CreateFolder", R"({"path": ")" + into + R"(/made"})") +
                talk::Items("Remove", R"({"path": ")" + into + R"("})"),
            shareId));
        ASSERT_EQ(replies.size(), 6u) << shareId;
        // Refused at its start, an upload's bytes are then read as requests.
        const auto upload =
            Converse(talk::InShare(talk::StreamedUpload(into, "an upload in its place"), shareId));
        ASSERT_FALSE(upload.empty());
        for (const std::string& reply :
             {replies[0], replies[1], replies[2], replies[3], replies[4], replies[5], upload[0]}) {
            EXPECT_TRUE(Refused(reply)) << shareId << "\n" << reply;
            EXPECT_NE(reply.find("OutsideAllowedDirectory"), std::string::npos) << reply;
        }
        std::string now;
        EXPECT_TRUE(HashFile(temp.Path("storage/.brumet/brumet.db"), now) && now == database)
            << shareId << ": the share database changed or went";
        EXPECT_EQ(WorkFolderNames(), workFolder) << shareId;
        EXPECT_EQ(temp.Read("storage/plain.txt"), "plain") << shareId;
        EXPECT_EQ(temp.Read("storage/forged/brumet.db"), "forged database") << shareId;
    }
    Share kept;
    EXPECT_EQ(ShareStore::SelectOne("kept", kept), StatusCode::OK);
}

// Whether a name outside the root exists must not show in any answer: a
// path that climbs out, or a link that leads out, is refused the same way
// whether or not there is something there.
TEST_F(Strangers, NoAnswerTellsWhetherANameOutsideExists) {
    temp.MakeLink("storage/to-existing", temp.Path("outside.txt"));
    temp.MakeLink("storage/to-missing", temp.Path("no-such-file"));
    temp.MakeLink("storage/Shared/up-existing", "../Private/secret.txt");
    temp.MakeLink("storage/Shared/up-missing", "../Private/no-such-file");
    const auto requests = [](const std::string& p, const std::string& shareId) {
        const std::string item = R"({"path": ")" + p + "\"}";
        std::vector<std::string> all{
            talk::Items("Meta", item),
            talk::Items("Hash", item),
            talk::Items("Remove", item),
            talk::Items("Copy", talk::Pair(p, "/copied")),
            talk::Items("Move", talk::Pair(p, "/moved")),
            talk::Request("Download", p),
            talk::Request("Thumbnail", p),
            MakeFrame(R"({"requestType": "List", "path": ")" + p + "\"}"),
            MakeFrame(R"({"requestType": "CreateShare", "shareId": "s", "path": ")" + p + "\"}"),
        };
        // Parts are the owner's alone.
        if (shareId.empty()) all.push_back(talk::Request("StartDownload", p));
        return all;
    };
    const struct {
        std::string shareId;
        std::string existing;
        std::string missing;
    } pairs[] = {
        {"", "/../outside.txt", "/../no-such-file"},
        {"", "/Shared/../../outside.txt", "/Shared/../../no-such-file"},
        {"", "/to-existing", "/to-missing"},
        {"rw", "/../Private/secret.txt", "/../Private/no-such-file"},
        {"rw", "/../../outside.txt", "/../../no-such-file"},
        {"rw", "/up-existing", "/up-missing"},
    };
    for (const auto& pair : pairs) {
        const auto existing = requests(pair.existing, pair.shareId);
        const auto missing = requests(pair.missing, pair.shareId);
        for (size_t i = 0; i < existing.size(); ++i) {
            const auto seen = Converse(talk::InShare(existing[i], pair.shareId));
            const auto unseen = Converse(talk::InShare(missing[i], pair.shareId));
            ASSERT_EQ(seen.size(), 1u);
            ASSERT_EQ(unseen.size(), 1u);
            EXPECT_EQ(Statuses(seen[0]), Statuses(unseen[0])) << pair.existing << " " << i;
            EXPECT_NE(seen[0].find("OutsideAllowedDirectory"), std::string::npos)
                << pair.shareId << " " << pair.existing << " " << i << "\n"
                << seen[0];
        }
    }
    EXPECT_EQ(temp.Read("outside.txt"), "outside secret");
    EXPECT_EQ(temp.Read("storage/Private/secret.txt"), "private secret");
}

// A share's identifier is at most 256 bytes: identifiers of 15 MiB once
// filled the volume through a read-only share and made every lookup a scan.
TEST_F(Strangers, ShareIdentifiersAreBoundedAndLookedUpByIndex) {
    const auto create = [&](const std::string& id, const std::string& through) {
        const std::string request =
            R"({"requestType": "CreateShare", "path": "/sub", "shareId": ")" + id + "\"}";
        return StatusOf(Reply(through.empty() ? request : Through(request, through)));
    };
    EXPECT_EQ(create(std::string(256, 'a'), "rw"), "OK");
    EXPECT_EQ(create(std::string(257, 'b'), "rw"), "InvalidShareId");
    EXPECT_EQ(create(std::string(15 * kMiB, 'c'), "rw"), "InvalidShareId");
    EXPECT_EQ(create(std::string(15 * kMiB, 'c'), ""), "InvalidShareId");
    EXPECT_EQ(StatusOf(Reply(R"({"requestType": "ShareInfo", "shareId": ")" +
                             std::string(300, 'a') + "\"}")),
              "InvalidShareId");
    struct stat database {};
    ASSERT_EQ(::stat(temp.Path("storage/.brumet/brumet.db").c_str(), &database), 0);
    EXPECT_LT(database.st_size, 1024 * 1024);

    Poco::Data::SQLite::Connector::registerConnector();
    Poco::Data::Session session("sqlite", temp.Path("storage/.brumet/brumet.db"));
    int indexes = 0;
    session << "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Share' "
               "AND sql LIKE '%(ShareId)%'",
        Poco::Data::Keywords::into(indexes), Poco::Data::Keywords::now;
    EXPECT_EQ(indexes, 1);
}

// Revoking a share revokes every share made through it, along the whole
// chain: a visitor's share made through a revoked one once went on
// listing, making folders and uploading in the owner's folder.
TEST_F(Strangers, ARevokedShareIsGoneWithEveryShareMadeThroughIt) {
    const auto create = [&](const std::string& id, const std::string& through) {
        return StatusOf(
            Reply(Through(R"({"requestType": "CreateShare", "path": "/", "shareId": ")" + id +
                              R"(", "isWritable": "1"})",
                          through)));
    };
    // What a visitor of the share is answered for a List, a CreateFolder and
    // an Upload of its own (a stored upload is answered by no status).
    const auto served = [&](const std::string& shareId) {
        const std::string folder = "/made-through-" + shareId;
        const std::string upload =
            R"({"requestType": "Upload", "path": "/up-)" + shareId + R"(.txt", "overwrite": "1"})";
        const auto replies =
            Converse(MakeFrame(Through(R"({"requestType": "List", "path": "/"})", shareId)) +
                     MakeFrame(Through(talk::RequestText("CreateFolder", folder), shareId)) +
                     MakeFrame(Through(upload, shareId)) + MakeFrame("planted") + MakeEndFrame());
        std::string statuses;
        for (const std::string& reply : replies)
            statuses += StatusOf(reply) + " ";
        return statuses;
    };
    // "rw" made "child", "child" made "grandchild"; "rw-root" made "other".
    ASSERT_EQ(create("child", "rw"), "OK");
    ASSERT_EQ(create("grandchild", "child"), "OK");
    ASSERT_EQ(create("other", "rw-root"), "OK");
    // The attack path engages: the upload, answered by no status, is stored.
    ASSERT_EQ(served("grandchild"), "OK OK ");
    ASSERT_TRUE(temp.Has("storage/Shared/up-grandchild.txt"));
    std::filesystem::remove(temp.Path("storage/Shared/up-grandchild.txt"));
    std::filesystem::remove(temp.Path("storage/Shared/made-through-grandchild"));

    const auto owners = Converse(MakeFrame(R"({"requestType": "ShareInfo"})"));
    ASSERT_EQ(owners.size(), 1u);
    for (const char* listed : {R"("shareId": "grandchild")", R"("madeThrough": "child")",
                               R"("shareId": "child")", R"("madeThrough": "rw")"}) {
        EXPECT_NE(owners[0].find(listed), std::string::npos) << listed << "\n" << owners[0];
    }

    ASSERT_EQ(StatusOf(Reply(R"({"requestType": "RevokeShare", "shareId": "rw"})")), "OK");
    for (const char* gone : {"rw", "child", "grandchild"}) {
        const std::string reply = Reply(Through(R"({"requestType": "List", "path": "/"})", gone));
        EXPECT_EQ(DescriptionOf(reply), "Share not found") << gone;
        // The upload's bytes that follow a refused request are read as
        // requests of their own, and refused too.
        const std::string statuses = served(gone);
        EXPECT_EQ(statuses.rfind("EmptyCollection EmptyCollection EmptyCollection ", 0), 0u)
            << gone << ": " << statuses;
    }
    for (const char* planted : {"up-rw.txt", "up-child.txt", "up-grandchild.txt", "made-through-rw",
                                "made-through-child", "made-through-grandchild"})
        EXPECT_FALSE(temp.Has(std::string("storage/Shared/") + planted)) << planted;
    // Revoking inside a chain takes what was made through it, and no more.
    ASSERT_EQ(create("grand-other", "other"), "OK");
    ASSERT_EQ(StatusOf(Reply(R"({"requestType": "RevokeShare", "shareId": "other"})")), "OK");
    EXPECT_EQ(StatusOf(Reply(Through(R"({"requestType": "List", "path": "/"})", "grand-other"))),
              "EmptyCollection");
    EXPECT_EQ(StatusOf(Reply(Through(R"({"requestType": "List", "path": "/"})", "rw-root"))), "OK");
    const auto left = Converse(MakeFrame(R"({"requestType": "ShareInfo"})"));
    ASSERT_EQ(left.size(), 1u);
    for (const char* gone : {"\"rw\"", "child", "other"})
        EXPECT_EQ(left[0].find(gone), std::string::npos) << gone << "\n" << left[0];
    EXPECT_NE(left[0].find(R"("shareId": "rw-root")"), std::string::npos) << left[0];
}

// A row left behind by any path (an earlier release revoked only the share
// itself) grants nothing: the chain is checked at every lookup, and the
// rows are removed at the next start.
TEST_F(Strangers, ASharesMadeThroughAShareThatHasGoneGrantsNothing) {
    ASSERT_EQ(ShareStore::InsertMadeThrough(Share("orphan", "/", false, true), "gone", "gone"),
              StatusCode::OK);
    ASSERT_EQ(
        ShareStore::InsertMadeThrough(Share("orphan-child", "/", false, true), "gone", "orphan"),
        StatusCode::OK);
    for (const char* shareId : {"orphan", "orphan-child"}) {
        EXPECT_EQ(StatusOf(Reply(Through(talk::RequestText("CreateFolder", "/planted"), shareId))),
                  "EmptyCollection")
            << shareId;
    }
    EXPECT_FALSE(temp.Has("storage/planted"));
    size_t removed = 0;
    ASSERT_EQ(ShareStore::RemoveOrphans(removed), StatusCode::OK);
    EXPECT_EQ(removed, 2u);
    Share kept;
    EXPECT_EQ(ShareStore::SelectOne("orphan", kept), StatusCode::EmptyCollection);
    EXPECT_EQ(ShareStore::SelectOne("rw", kept), StatusCode::OK);
}

// Four visitors' downloads read at 128 KiB/s (far above the minimum rate)
// once held every link: the owner's Lists got "no link" for minutes. The
// last free link is kept for the owner.
TEST_F(Strangers, FourVisitorDownloadsLeaveTheOwnerALink) {
    MakeFile("Shared/big.bin", Pattern(256 * kMiB, 5));
    std::atomic<bool> done{false};
    std::atomic<int> endedEarly{0};
    std::vector<std::thread> readers;
    std::vector<std::string> refusals;
    for (int visitor = 0; visitor < LinkSet::kLinkCount; ++visitor) {
        auto client = std::make_shared<RelayClient>();
        ASSERT_TRUE(client->Connect());
        client->SendFrame(Through(R"({"requestType": "Download", "path": "/big.bin"})", "ro"));
        std::string first;
        ASSERT_TRUE(client->ReadFrame(first));
        if (!first.empty() && first[0] == '{') {
            refusals.push_back(first);
            client->Release();
            continue;
        }
        // A reader at 128 KiB/s, for as long as the owner is served.
        readers.emplace_back([client, &done, &endedEarly] {
            std::string frame;
            while (!done) {
                if (!client->ReadFrame(frame) || frame.empty()) {
                    ++endedEarly;
                    return;
                }
                const auto due = std::chrono::steady_clock::now() +
                                 milliseconds(frame.size() * 1000 / (128 * 1024));
                while (!done && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    ASSERT_EQ(readers.size(), static_cast<size_t>(LinkSet::kLinkCount - 1))
        << "the visitors' downloads did not hold the links they could";
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(StatusOf(refusals[0]), "TooManyRequests");
    EXPECT_EQ(DescriptionOf(refusals[0]), "The last free link is kept for the owner");
    int served = 0;
    for (int list = 0; list < 12; ++list) {
        const auto replies = Converse(MakeFrame(R"({"requestType": "List", "path": "/"})"));
        served += replies.size() == 1 && StatusOf(replies[0]) == "OK";
    }
    // The visitors were still downloading all along.
    EXPECT_EQ(endedEarly, 0);
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(served, 12);
}

// A part with bad padding was answered FailedToDecrypt and one with good
// padding OK: whoever carries the links could decipher captured parts
// block by block, about 128 requests a byte. After 16 failures within an
// hour parts are refused, and the owner is told once.
TEST_F(Strangers, PartsThatFailToDecipherAreCappedAndTheOwnerIsToldOnce) {
    const test::ScopedDecipherFailures failures(
        [this](const std::string& message) { feedback->NotifyTrayError(message); });
    std::string good;
    ASSERT_TRUE(EncryptPart(rawKey, "fifteen bytes..", good)); // one block, padding 0x01
    std::string bad = good;
    bad[kPartVectorSize - 1] ^= 0x01; // the padding byte deciphers to 0: never valid
    const auto part = [](const std::string& bytes) {
        return talk::Request("UploadPart", "/oracle.bin") + MakeFrame(bytes) + MakeEndFrame();
    };
    std::string conversation = talk::Request("StartUpload", "/oracle.bin");
    for (size_t i = 0; i <= DecipherFailures::kLimit; ++i)
        conversation += part(bad);
    conversation += part(good) + talk::Request("CancelUpload", "/oracle.bin");
    const auto replies = Converse(conversation);
    ASSERT_EQ(replies.size(), DecipherFailures::kLimit + 4);
    EXPECT_EQ(StatusOf(replies.front()), "OK");
    for (size_t i = 1; i <= DecipherFailures::kLimit; ++i)
        EXPECT_EQ(StatusOf(replies[i]), "FailedToDecrypt") << i;
    for (size_t i = DecipherFailures::kLimit + 1; i < replies.size() - 1; ++i) {
        EXPECT_EQ(StatusOf(replies[i]), "TooManyRequests") << i;
        EXPECT_EQ(DescriptionOf(replies[i]),
                  "Too many parts could not be deciphered: try again later");
    }
    const auto told = Notifications();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("tray-error:Parts that could not be deciphered", 0), 0u) << told[0];
}

// Thumbnails asked for in a 1,000,000-pixel box were stored at full size
// (127.8 MiB for 40 pictures). Thumbnails over 1,024 pixels are answered and
// never kept; the rest are kept within the cache's budget, in the user's
// cache folder, never in the storage folder. A thumbnail the owner's
// request put in the cache is no answer to a visitor outside the share.
TEST_F(Strangers, ThumbnailsOfAnyBoxKeepTheCacheBoundedAndScoped) {
    cv::Mat noise(1500, 2000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", noise, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
    for (int i = 0; i < 8; ++i)
        MakeFile("Shared/p" + std::to_string(i) + ".jpg", std::string(jpeg.begin(), jpeg.end()));
    const std::string cache = temp.Path("cache/brumet/thumbnails");
    size_t files = 0;
    const auto cached = [&] {
        uintmax_t bytes = 0;
        files = 0;
        if (std::filesystem::exists(cache)) {
            for (const auto& entry : std::filesystem::directory_iterator(cache)) {
                bytes += entry.file_size();
                ++files;
            }
        }
        return bytes;
    };
    const auto request = [](const std::string& path, int box) {
        const std::string side = std::to_string(box);
        return R"({"requestType": "Thumbnail", "path": ")" + path + R"(", "maxWidth": )" + side +
               R"(, "maxHeight": )" + side + "}";
    };
    const auto ask = [&](int picture, int box) {
        size_t received = 0;
        const auto replies = Converse(
            MakeFrame(Through(request("/p" + std::to_string(picture) + ".jpg", box), "ro")),
            &received);
        EXPECT_TRUE(replies.empty()) << replies.front(); // bytes, not a status
        return received;
    };
    size_t answered = 0;
    for (int i = 0; i < 8; ++i)
        answered += ask(i, 1000000);
    EXPECT_GT(answered, 8 * jpeg.size() / 2) << "the pictures were not answered whole";
    EXPECT_EQ(cached(), 0u) << "full-size thumbnails were kept";

    for (int i = 0; i < 8; ++i)
        ask(i, 160);
    EXPECT_LE(cached(), ThumbnailCache::kDefaultBudget);
    EXPECT_EQ(files, 8u);
    EXPECT_FALSE(std::filesystem::exists(storage + "/.brumet/tmp/thumbnails"));

    MakeFile("Private/photo.jpg", std::string(jpeg.begin(), jpeg.end()));
    size_t received = 0;
    ASSERT_TRUE(Converse(MakeFrame(request("/Private/photo.jpg", 160)), &received).empty());
    ASSERT_GT(received, 0u);
    EXPECT_EQ(cached() > 0 ? files : 0u, 9u) << "the owner's thumbnail was not kept";
    for (const char* path : {"/../Private/photo.jpg", "/sub/../../Private/photo.jpg"}) {
        const auto replies = Converse(MakeFrame(Through(request(path, 160), "ro")));
        ASSERT_FALSE(replies.empty()) << path;
        EXPECT_EQ(StatusOf(replies.front()), "OutsideAllowedDirectory") << path;
    }
}

// Shares made through a share count against the owner's share at the start
// of the chain: a visitor cannot grow the database without bound, nor get
// round the bound through shares of its own making.
TEST_F(Strangers, SharesMadeThroughAShareAreBounded) {
    const auto create = [&](const std::string& id, const std::string& through) {
        return StatusOf(Reply(Through(
            R"({"requestType": "CreateShare", "path": "/", "shareId": ")" + id + "\"}", through)));
    };
    // A chain: "rw" made "first", "first" made "second".
    ASSERT_EQ(create("first", "rw"), "OK");
    ASSERT_EQ(create("second", "first"), "OK");
    for (int i = 3; i < ShareStore::kMaxSharesMadeThroughAShare; ++i) {
        const std::string id = "made-" + std::to_string(i);
        ASSERT_EQ(ShareStore::InsertMadeThrough(Share(id, "/Shared", false, false), "rw", "rw"),
                  StatusCode::OK);
    }
    EXPECT_EQ(create("the-last-one", "second"), "OK");
    for (const char* through : {"rw", "first", "second", "the-last-one"})
        EXPECT_EQ(create(std::string("past-") + through, through), "TooManyRequests") << through;
    // Another of the owner's shares has a bound of its own; the owner none.
    EXPECT_EQ(create("elsewhere", "ro-reports"), "OK");
    EXPECT_EQ(StatusOf(Reply(R"({"requestType": "CreateShare", "path": "/Shared",
                                 "shareId": "the-owners"})")),
              "OK");
    // A revoked share no longer counts.
    ASSERT_EQ(ShareStore::RemoveOne("made-3"), StatusCode::OK);
    EXPECT_EQ(create("in-its-place", "first"), "OK");
}

// A copy keeps the disk's reserve as an upload does.
class SmallStrangers : public Strangers {
protected:
    void PrepareStorage() override {
        small = std::make_unique<test::SmallFolder>(storage, 14 * kMiB);
        if (!small->IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + small->Error());
        Strangers::PrepareStorage();
    }

    void TearDown() override {
        links.Stop();
        small.reset();
        Strangers::TearDown();
    }

    uint64_t Available() const {
        struct statvfs volume {};
        return ::statvfs(storage.c_str(), &volume) == 0 ? volume.f_bavail * volume.f_frsize : 0;
    }

    std::unique_ptr<test::SmallFolder> small;
};

TEST_F(SmallStrangers, ACopyOrAShareKeepsTheDisksReserve) {
    // What is left after the file equals the file less half the reserve:
    // its copy would take the volume into its reserve.
    const uint64_t reserve = DiskReserve(14 * kMiB);
    const uint64_t size = (Available() - reserve / 2) / 2;
    MakeFile("Shared/big.bin", Pattern(size, 3));
    const uint64_t before = Available();
    ASSERT_GT(before, size + 16 * 1024) << "the copy would not fit at all";
    ASSERT_LT(before, size + reserve) << "the copy would not reach the reserve";
    const auto copy =
        Converse(talk::InShare(talk::Items("Copy", talk::Pair("/big.bin", "/big copy.bin")), "rw"));
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(Statuses(copy[0]), std::vector<std::string>{"FailedToCopyFile"}) << copy[0];
    EXPECT_FALSE(temp.Has("storage/Shared/big copy.bin"));
    EXPECT_GE(Available() + 16 * 1024, before);

    // A share is refused too once the reserve is reached.
    MakeFile("filler.bin", Pattern(Available() - reserve / 2, 4));
    const std::string share = Reply(R"({"requestType": "CreateShare", "path": "/Shared",
                                        "shareId": "at-the-reserve"})");
    EXPECT_EQ(StatusOf(share), "DatabaseFailure") << share;
    Share none;
    EXPECT_EQ(ShareStore::SelectOne("at-the-reserve", none), StatusCode::EmptyCollection);

    // A thumbnail is still made: its cache is on the user's own volume, and
    // nothing of it goes into the storage.
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    client.SendFrame(talk::RequestText("Thumbnail", "/keep/picture.jpg",
                                       R"(, "maxWidth": "32", "maxHeight": "32")"));
    std::string jpeg;
    ASSERT_TRUE(client.ReadFrame(jpeg));
    EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    EXPECT_FALSE(std::filesystem::exists(storage + "/.brumet/tmp/thumbnails"));
}

// Copies running at once share one reserve: each fits alone, not both.
TEST_F(SmallStrangers, CopiesAtOnceKeepTheReserveTogether) {
    const uint64_t reserve = DiskReserve(14 * kMiB);
    // What is left after the file, A - S, lies between S + R and 2S + R.
    const uint64_t size = (Available() - reserve) * 2 / 5;
    MakeFile("Shared/big.bin", Pattern(size, 6));
    ASSERT_GT(Available(), size + reserve) << "one copy would not fit";
    ASSERT_LT(Available(), 2 * size + reserve) << "both copies would fit";
    std::vector<std::thread> copies;
    std::vector<std::string> replies(2);
    for (size_t i = 0; i < replies.size(); ++i) {
        copies.emplace_back([&, i] {
            const auto got = Converse(talk::InShare(
                talk::Items("Copy", talk::Pair("/big.bin", "/copy" + std::to_string(i) + ".bin")),
                "rw"));
            if (!got.empty()) replies[i] = got[0];
        });
    }
    for (std::thread& copy : copies)
        copy.join();
    EXPECT_GE(Available(), reserve);
    const auto statuses = Statuses(replies[0]) == std::vector<std::string>{"OK"}
                              ? Statuses(replies[1])
                              : Statuses(replies[0]);
    EXPECT_EQ(statuses, std::vector<std::string>{"FailedToCopyFile"}) << replies[0] << replies[1];
}

// Reading a file never locks others out of reading it; transfers in parts
// are the owner's alone, and the owner has every slot for them.
TEST_F(Strangers, ReadersShareFilesAndOnlyTheOwnerHoldsTransferSlots) {
    const test::ScopedTransferLimits limits(8, std::chrono::minutes(10));
    MakeFile("Shared/big.bin", Pattern(5 * kMiB, 7));
    const auto owner = Converse(talk::Request("StartDownload", "/Shared/big.bin") +
                                talk::InShare(talk::Request("Download", "/big.bin"), "ro") +
                                talk::Request("Download", "/Shared/doc.txt") +
                                talk::InShare(talk::Request("Download", "/doc.txt"), "ro"));
    // One status, the transfer's: the three streamed downloads answered with
    // their bytes, the visitor's of the file held open included.
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(StatusOf(owner[0]), "OK") << owner[0];

    for (int i = 0; i < 8; ++i)
        MakeFile("Shared/f" + std::to_string(i), "f");
    const auto start = [&](const std::string& shareId, int file) {
        const bool whole = shareId.empty() || shareId == "rw-root";
        const std::string path = std::string(whole ? "/Shared" : "") + "/f" + std::to_string(file);
        return StatusOf(Reply(shareId.empty()
                                  ? talk::RequestText("StartDownload", path)
                                  : Through(talk::RequestText("StartDownload", path), shareId)));
    };
    for (const char* shareId : {"ro", "rw", "rw-root"})
        EXPECT_EQ(start(shareId, 0), "Unsupported") << shareId;
    // One slot is the transfer above's; the owner takes the other seven.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(start("", i), "OK") << i;
    EXPECT_EQ(start("", 7), "TooManyRequests");
}

// Asking to open a transfer that is open already does not keep it alive:
// a client once held a file open for ever that way.
TEST_F(Strangers, AnAlreadyOpenTransferIsNotKeptAliveByAskingAgain) {
    MakeFile("Shared/big.bin", Pattern(5 * kMiB, 7));
    const test::ScopedTransferLimits limits(64, milliseconds(1500));
    const std::string start = talk::RequestText("StartDownload", "/Shared/big.bin");
    ASSERT_EQ(StatusOf(Reply(start)), "OK");
    // Asked again and again (and answered that it is open), it still
    // expires: the next ask opens it anew.
    std::string status;
    int answeredOpen = 0;
    const auto opened = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - opened < seconds(5)) {
        status = StatusOf(Reply(start));
        if (status != "FileAlreadyOpenForRead") break;
        ++answeredOpen;
        std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_GE(answeredOpen, 2) << "the transfer was never found open";
    EXPECT_EQ(status, "OK");
}

// A request has to keep a minimum rate: four uploads sending a byte now
// and then once held every link for as long as they went on.
TEST_F(Strangers, ATransferBelowTheMinimumRateEndsAndOneAboveItGoesOn) {
    Connection::SetTimingsForTesting({watchdogMs, kReconnectMs, 2000, 16 * 1024});
    RelayClient slow;
    ASSERT_TRUE(slow.Connect());
    slow.SendFrame(Through(R"({"requestType": "Upload", "path": "/slow.bin"})", "rw"));
    const auto began = std::chrono::steady_clock::now();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        slow.SendRaw(MakeFrame("x"));
        ended = slow.SeesEnd(milliseconds(200));
    }
    EXPECT_TRUE(ended) << "a link sending 5 bytes a second was held "
                       << std::chrono::duration_cast<milliseconds>(
                              std::chrono::steady_clock::now() - began)
                              .count()
                       << " ms";
    EXPECT_TRUE(Eventually([&] { return TemporaryFiles() == 0; }));

    // 32 KiB a second, past the window, is served whole.
    RelayClient steady;
    ASSERT_TRUE(steady.Connect());
    steady.SendFrame(Through(R"({"requestType": "Upload", "path": "/steady.bin"})", "rw"));
    const std::string piece = Pattern(16 * 1024, 5);
    for (int i = 0; i < 10; ++i) {
        steady.SendRaw(MakeFrame(piece));
        ASSERT_FALSE(steady.SeesEnd(milliseconds(500))) << "cut after " << i << " pieces";
    }
    steady.SendRaw(MakeEndFrame() + talk::EndMarker());
    std::string reply;
    ASSERT_TRUE(steady.ReadFrame(reply));
    EXPECT_TRUE(talk::IsEndMarkerReply(reply)) << reply;
    EXPECT_EQ(temp.Read("storage/Shared/steady.bin").size(), 10 * piece.size());
    Connection::SetTimingsForTesting({watchdogMs, kReconnectMs});
}

// Bytes the process read from files and sockets.
uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return 0;
}

// Items that name one file in other spellings read it once: ten thousand
// spellings of one file once cost minutes of hashing in one request.
TEST_F(Strangers, ItemsNamingTheSameFileReadItOnce) {
    const std::string content = Pattern(8 * kMiB, 11);
    MakeFile("Shared/v.bin", content);
    std::string expected;
    ASSERT_TRUE(HashFile(temp.Path("storage/Shared/v.bin"), expected));
    std::string items;
    std::string spelling = "/v.bin";
    for (int i = 0; i < 200; ++i) {
        items += (items.empty() ? "" : ",") + std::string(R"({"path": ")") + spelling + "\"}";
        spelling = (i % 2 ? "/." : "/sub/..") + spelling;
    }
    const uint64_t before = BytesRead();
    const auto replies = Converse(talk::InShare(talk::Items("Hash", items), "ro"));
    const uint64_t read = BytesRead() - before;
    ASSERT_EQ(replies.size(), 1u);
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(replies[0]));
    ASSERT_EQ(reply.FindMember("paths")->GetArray().Size(), 200u);
    for (const JsonValue& item : reply.FindMember("paths")->GetArray()) {
        std::string hash;
        ReadJsonString(item, "hash", hash);
        EXPECT_EQ(hash, expected);
    }
    std::cout << "[figures] 200 spellings of one 8 MiB file hashed: " << read / kMiB << " MiB read"
              << std::endl;
    EXPECT_LT(read, 3 * content.size());
}

// Replacing a folder moves it aside first: an upload over a deep tree once
// deleted most of it and then failed.
TEST_F(Strangers, AnUploadReplacesADeepFolderWhole) {
    std::string deep = "Shared/deep";
    for (int i = 0; i < 300; ++i)
        deep += "/d";
    MakeFile(deep + "/bottom.txt", "bottom");
    MakeFile("Shared/deep/top.txt", "top");
    const auto replies = Converse(talk::InShare(talk::StreamedUpload("/deep", "replaced") +
                                                    talk::Items("Meta", R"({"path": "/deep"})"),
                                                "rw"));
    ASSERT_EQ(replies.size(), 1u) << (replies.empty() ? "" : replies.back());
    EXPECT_EQ(Statuses(replies[0]), std::vector<std::string>{"OK"}) << replies[0];
    EXPECT_EQ(temp.Read("storage/Shared/deep"), "replaced");
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path("storage/Shared")))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// A storage folder that holds the user's cache folder (a home folder made
// the storage) holds the thumbnail cache too. Once, a writable share's
// visitor could list it and replace a thumbnail the owner was then shown;
// now no request reaches it, the owner's or a visitor's.
TEST_F(Strangers, TheThumbnailCacheInsideTheStorageIsOutOfReach) {
    ::setenv("XDG_CACHE_HOME", (storage + "/.cache").c_str(), 1);
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(10, 120, 240));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", picture, jpeg);
    MakeFile("Shared/photo.jpg", std::string(jpeg.begin(), jpeg.end()));
    size_t received = 0;
    ASSERT_TRUE(Converse(talk::Request("Thumbnail", "/Shared/photo.jpg"), &received).empty());
    ASSERT_GT(received, 0u);
    const std::string cache = storage + "/.cache/brumet/thumbnails";
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cache),
                            std::filesystem::directory_iterator()),
              1)
        << "the thumbnail was not kept where the test looks";
    const std::string entry = std::filesystem::directory_iterator(cache)->path().filename();
    const std::string inside = "/.cache/brumet/thumbnails/" + entry;
    for (const char* sender : {"", "rw-root"}) {
        const auto replies = Converse(talk::InShare(
            talk::Request("List", "/.cache/brumet/thumbnails") + talk::Request("Download", inside) +
                talk::Items("Remove", R"({"path": "/.cache"})") +
                talk::Items("Remove", R"({"path": ")" + inside + R"("})"),
            sender));
        ASSERT_EQ(replies.size(), 4u) << sender;
        EXPECT_EQ(StatusOf(replies[0]), "OutsideAllowedDirectory") << sender;
        EXPECT_EQ(StatusOf(replies[1]), "OutsideAllowedDirectory") << sender;
        EXPECT_EQ(Statuses(replies[2]), std::vector<std::string>{"OutsideAllowedDirectory"});
        EXPECT_EQ(Statuses(replies[3]), std::vector<std::string>{"OutsideAllowedDirectory"});
    }
    EXPECT_TRUE(std::filesystem::exists(cache + "/" + entry));
}

// A link is an object of its own: removing or moving it once acted on the
// file it points to.
TEST_F(Strangers, RemoveAndMoveActOnALinkNotOnItsTarget) {
    temp.MakeLink("storage/latest.pdf", "reports/2026.pdf");
    temp.MakeLink("storage/current.pdf", "reports/2026.pdf");
    const auto replies = Converse(talk::Items("Remove", R"({"path": "/latest.pdf"})") +
                                  talk::Items("Move", talk::Pair("/current.pdf", "/renamed.pdf")));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(Statuses(replies[0]), std::vector<std::string>{"OK"}) << replies[0];
    EXPECT_EQ(Statuses(replies[1]), std::vector<std::string>{"OK"}) << replies[1];
    EXPECT_FALSE(std::filesystem::is_symlink(temp.Path("storage/latest.pdf")));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("storage/current.pdf")));
    EXPECT_TRUE(std::filesystem::is_symlink(temp.Path("storage/renamed.pdf")));
    EXPECT_EQ(temp.Read("storage/reports/2026.pdf"), "the annual report");
}

// A visitor learns nothing of shares outside its own.
TEST_F(Strangers, ShareInfoThroughAShareAnswersOnlySharesInsideIt) {
    ASSERT_EQ(ShareStore::InsertOne(Share("inner", "/Shared/sub", false, false)), StatusCode::OK);
    const auto info = [&](const char* id, const char* through) {
        return Reply(Through(
            R"({"requestType": "ShareInfo", "shareId": ")" + std::string(id) + "\"}", through));
    };
    for (const char* other : {"ro-reports", "rw-root", "no-such-share"}) {
        const std::string reply = info(other, "ro");
        EXPECT_EQ(StatusOf(reply), "EmptyCollection") << other << reply;
        EXPECT_EQ(DescriptionOf(reply), "Share not found");
        EXPECT_EQ(reply.find("/reports"), std::string::npos) << reply;
    }
    EXPECT_EQ(StatusOf(info("inner", "ro")), "OK");
    EXPECT_EQ(StatusOf(info("rw", "ro")), "OK"); // the same folder
    EXPECT_EQ(StatusOf(Reply(R"({"requestType": "ShareInfo", "shareId": "ro-reports"})")), "OK");
}

// What a visitor announces of releases is ignored; the owner's
// announcements are checked off the link's thread.
class StrangersAndReleases : public Strangers {
protected:
    // Hands every announcement that reaches it to the program's own rule.
    class Recording : public IReleasePolicy {
    public:
        ReleaseStep OnAnnouncedRelease(const std::string& release) override {
            {
                std::lock_guard<std::mutex> guard(lock);
                announced.push_back(release);
            }
            return program.OnAnnouncedRelease(release);
        }
        std::vector<std::string> Announced() {
            std::lock_guard<std::mutex> guard(lock);
            return announced;
        }

    private:
        SelfUpdatePolicy program;
        std::mutex lock;
        std::vector<std::string> announced;
    };

    void BeforeLinksStart() override {
        service->SetFaults(R"({"rules": [{"route": "/latest-release", "delay": 3}]})");
        LinkSettings settings = LinkSettingsFromConfig();
        settings.handlers = handlers;
        settings.activity = activity;
        settings.releases = releases;
        links.SetSettings(std::move(settings));
    }

    test::ScopedUpdater updater;
    std::shared_ptr<Recording> releases = std::make_shared<Recording>();
};

TEST_F(StrangersAndReleases, OnlyTheOwnersAnnouncementsAreCheckedAndNoneHoldsALink) {
    const std::string announcing =
        R"({"requestType": "Heartbeat", "latestStorageVersion": "9.9.9.9"})";
    for (const char* shareId : {"ro", "rw", "rw-root"})
        EXPECT_EQ(Reply(Through(announcing, shareId)), HeartbeatReply()) << shareId;
    EXPECT_TRUE(releases->Announced().empty());
    // The owner's announcement is answered at once, while the service still
    // holds its answer (3 s), and the check it started is then made.
    EXPECT_EQ(Reply(announcing), HeartbeatReply());
    EXPECT_EQ(releases->Announced(), std::vector<std::string>{"9.9.9.9"});
    EXPECT_TRUE(service->Requests("/latest-release").empty());
    EXPECT_TRUE(
        Eventually([&] { return !service->Requests("/latest-release").empty(); }, seconds(20)));
}

// With logging on, what a client sends reaches the log a kilobyte at most.
TEST_F(Strangers, TheLogTakesAKilobyteOfARequest) {
    const std::string folder = temp.MakeFolder("logs");
    InitLogging(folder + "/Brumet");
    LOG(info) << "Strangers at the door";
    const auto logged = [&] {
        uintmax_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            size += entry.file_size();
        return size;
    };
    ASSERT_GT(logged(), 0u);
    const uintmax_t before = logged();
    const std::string big(kMiB, 'x');
    for (int i = 0; i < 5; ++i) {
        Reply(Through(R"({"requestType": "List", "path": "/)" + big + "\"}", "ro"));
        Reply(Through(R"({"requestType": ")" + big + "\"}", "ro"));
    }
    const uintmax_t grown = logged() - before;
    std::cout << "[figures] ten 1 MiB requests with logging on: the log grew by " << grown
              << " bytes" << std::endl;
    EXPECT_LT(grown, 10 * 8 * 1024u);
}

} // namespace
} // namespace tesra
