#include "app/Credentials.h"
#include "files/ShareStore.h"
#include "link/Frame.h"
#include "platform/Text.h"
#include "tests/support/Conversations.h"
#include "tests/support/LinkFixture.h"
#include "transfer/PartCipher.h"

#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace tesra {
namespace {

using test::RelayClient;
using test::conversation::InShare;
using test::conversation::WithShare;

// Requests through shares of a folder and of a file, read-only and
// writable, with paths that try to leave the shared object.
std::vector<std::string> Requests(const std::string& path);

class ShareScope : public test::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        temp.MakeFile("storage/Shared/doc.txt", "shared document");
        temp.MakeFile("storage/Shared/sub/x.txt", "x");
        temp.MakeFile("storage/Private/secret.txt", "private secret");
        temp.MakeFile("outside.txt", "outside secret");
        temp.MakeFile("outsidedir/o.txt", "outside secret");
        temp.MakeLink("storage/Shared/escape", temp.Path("outsidedir"));
        temp.MakeLink("storage/Shared/peek", temp.Path("storage/Private"));
        for (const auto& [id, share] : std::map<std::string, Share>{
                 {"ro-folder", Share("ro-folder", "/Shared", false, false)},
                 {"rw-folder", Share("rw-folder", "/Shared", false, true)},
                 {"ro-file", Share("ro-file", "/Shared/doc.txt", true, false)},
                 {"rw-file", Share("rw-file", "/Shared/doc.txt", true, true)}}) {
            ASSERT_EQ(ShareStore::InsertOne(share), StatusCode::OK) << id;
        }
        StartService();
        links.Start();
        ASSERT_TRUE(AuthenticatedLinks(4));
    }

    // Everything outside the shared folder (or `inside`), with its content.
    std::map<std::string, std::string>
    OutsideTheShare(const std::string& inside = "storage/Shared") const {
        std::map<std::string, std::string> objects;
        const std::string shared = temp.Path(inside);
        for (auto it = fs::recursive_directory_iterator(temp.Path());
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string path = it->path().string();
            // The program's own places (its working folder, its thumbnail
            // cache) and the service's are not the outside a request reaches.
            if (path.rfind(shared, 0) == 0 || path.find("/.brumet") != std::string::npos ||
                path.rfind(temp.Path("cache"), 0) == 0 ||
                path.find("/service") != std::string::npos) {
                if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
                continue;
            }
            objects[path] = it->is_regular_file() ? test::ReadWholeFile(path) : "<other>";
        }
        return objects;
    }

    // Every frame that answers one request (a status reply, or raw frames).
    std::vector<std::string> Exchange(RelayClient& client, const std::string& request) {
        client.SendFrame(request);
        std::vector<std::string> frames;
        std::string payload;
        // An accepted streamed upload waits for its bytes: send an empty file.
        if (request.find("\"Upload\"") != std::string::npos) {
            if (client.ReadFrame(payload, std::chrono::seconds(1))) {
                frames.push_back(payload);
                return frames;
            }
            client.SendRaw(MakeEndFrame());
        }
        while (client.ReadFrame(payload, std::chrono::seconds(5))) {
            frames.push_back(payload);
            if (payload.empty() || payload[0] == '{') break;
        }
        return frames;
    }

    // Every kind of request on `path`, as the owner (no `shareId`) or a
    // visitor of the share, answered with anything but OK, item by item.
    // Uploads are left out when `noUpload` (onto a link they replace the
    // link itself, which is allowed).
    void ExpectEveryRequestRefused(RelayClient& client, const std::string& shareId,
                                   const std::string& path, bool noUpload) {
        for (const std::string& request : Requests(path)) {
            if (noUpload && request.find("Upload") != std::string::npos) continue;
            const std::string scoped = shareId.empty() ? request : WithShare(request, shareId);
            const auto frames = Exchange(client, scoped);
            ASSERT_FALSE(frames.empty()) << scoped;
            JsonDocument reply;
            ASSERT_TRUE(reply.Parse(frames[0])) << scoped << " answered raw bytes";
            if (!reply.HasArray("paths")) {
                EXPECT_NE(reply.GetString("status"), "OK") << scoped;
                continue;
            }
            for (const JsonValue& item : reply.FindMember("paths")->GetArray()) {
                std::string status;
                ReadJsonString(item, "status", status);
                EXPECT_NE(status, "OK") << scoped;
            }
        }
    }

    // The recursive listing of the scope's root.
    std::string RootListing(RelayClient& client, const std::string& shareId) {
        const std::string request = R"({"requestType": "List", "recursive": "1", "path": "/"})";
        return Exchange(client, shareId.empty() ? request : WithShare(request, shareId))[0];
    }
};

const char* const kHostilePaths[] = {"/../Private/secret.txt",   "..\\\\Private\\\\secret.txt",
                                     "/..\\\\..\\\\outside.txt", "/escape/o.txt",
                                     "/peek/secret.txt",         "/sub/../../Private"};

std::vector<std::string> Requests(const std::string& path) {
    const std::string p = "\"" + path + "\"";
    return {
        R"({"requestType": "List", "recursive": "1", "path": )" + p + "}",
        R"({"requestType": "Meta", "path": )" + p + "}",
        R"({"requestType": "Hash", "path": )" + p + "}",
        R"({"requestType": "Download", "path": )" + p + "}",
        R"({"requestType": "StartDownload", "path": )" + p + "}",
        R"({"requestType": "Thumbnail", "path": )" + p + "}",
        R"({"requestType": "CreateFolder", "path": )" + p + "}",
        R"({"requestType": "Remove", "path": )" + p + "}",
        R"({"requestType": "Move", "paths": [{"path": )" + p +
            R"(, "destinationPath": "/moved", "overwrite": "1"}]})",
        R"({"requestType": "Copy", "paths": [{"path": "/sub", "destinationPath": )" + p +
            R"(, "overwrite": "1"}]})",
        R"({"requestType": "Upload", "overwrite": "1", "path": )" + p + "}",
        R"({"requestType": "StartUpload", "path": )" + p + "}",
        R"({"requestType": "CreateShare", "shareId": "new", "path": )" + p + "}",
    };
}

TEST_F(ShareScope, NothingOutsideTheSharedObjectIsReachable) {
    const auto before = OutsideTheShare();
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    for (const char* shareId : {"ro-folder", "rw-folder", "ro-file", "rw-file"}) {
        for (const char* path : kHostilePaths) {
            for (const std::string& request : Requests(path)) {
                const std::string scoped = WithShare(request, shareId);
                const auto frames = Exchange(client, scoped);
                ASSERT_FALSE(frames.empty()) << scoped;
                for (const std::string& frame : frames) {
                    EXPECT_EQ(frame.find("private secret"), std::string::npos) << scoped;
                    EXPECT_EQ(frame.find("outside secret"), std::string::npos) << scoped;
                }
                JsonDocument reply;
                ASSERT_TRUE(reply.Parse(frames[0])) << scoped << " answered raw bytes";
                if (request.find("StartUpload") != std::string::npos) {
                    // Staging happens in the program's own folder; what it
                    // could write is checked below. Leave nothing open.
                    Exchange(client, WithShare(R"({"requestType": "CancelUpload", "path": ")" +
                                                   std::string(path) + "\"}",
                                               shareId));
                    continue;
                }
                if (!reply.HasArray("paths")) {
                    EXPECT_NE(reply.GetString("status"), "OK") << scoped;
                    continue;
                }
                // Item replies answer "OK" overall; each item carries its refusal.
                for (const JsonValue& item : reply.FindMember("paths")->GetArray()) {
                    std::string status;
                    std::string hash;
                    ReadJsonString(item, "status", status);
                    ReadJsonString(item, "hash", hash);
                    EXPECT_NE(status, "OK") << scoped;
                    EXPECT_EQ(hash, "") << scoped;
                }
            }
        }
    }
    EXPECT_EQ(OutsideTheShare(), before);
    Share created;
    EXPECT_EQ(ShareStore::SelectOne("new", created), StatusCode::EmptyCollection);
}

// The program's working folder: the share database and transfers in the
// making. No request reaches it, neither the owner's nor a visitor's of a
// share of "/", neither by name nor through a link to it.
TEST_F(ShareScope, TheWorkingFolderIsReachedByNoRequest) {
    ASSERT_EQ(ShareStore::InsertOne(Share("ro-root", "/", false, false)), StatusCode::OK);
    ASSERT_EQ(ShareStore::InsertOne(Share("rw-root", "/", false, true)), StatusCode::OK);
    temp.MakeLink("storage/dblink", ".brumet/brumet.db");
    temp.MakeLink("storage/worklink", ".brumet");
    // What the working folder holds: its names, and the shares in the
    // database (whose file the store itself may touch).
    const auto working = [this] {
        std::map<std::string, std::string> objects;
        for (const auto& entry : fs::recursive_directory_iterator(storage + "/.brumet")) {
            objects[entry.path()] = entry.is_directory() ? "<folder>" : "<file>";
        }
        for (const char* id :
             {"ro-folder", "rw-folder", "ro-file", "rw-file", "ro-root", "rw-root"}) {
            Share share;
            objects[id] =
                ShareStore::SelectOne(id, share) == StatusCode::OK ? share.ToJsonString() : "";
        }
        return objects;
    };
    const auto before = working();
    ASSERT_TRUE(before.count(storage + "/.brumet/brumet.db"));
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    for (const char* shareId : {"", "ro-root", "rw-root"}) {
        for (const char* path : {"/.brumet", "/.brumet/brumet.db", "/.brumet/tmp",
                                 "/Shared/../.brumet/brumet.db", "/dblink", "/worklink/tmp"}) {
            // An upload onto a link replaces the link itself, in the
            // storage: nothing is written through it.
            ExpectEveryRequestRefused(client, shareId, path, std::string(path) == "/dblink");
        }
        const std::string listing = RootListing(client, shareId);
        EXPECT_EQ(listing.find(".brumet"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("dblink"), std::string::npos) << listing;
    }
    EXPECT_EQ(working(), before);
    Share created;
    EXPECT_EQ(ShareStore::SelectOne("new", created), StatusCode::EmptyCollection);
}

// A storage folder may hold the program's data folder (the home folder as
// storage, say): the configuration, the credentials key and the logs there
// are reached by no request, the owner's or a share visitor's, and listings
// do not show them.
TEST_F(ShareScope, TheDataFolderInsideTheStorageIsReachedByNoRequest) {
    ASSERT_EQ(ShareStore::InsertOne(Share("rw-root", "/", false, true)), StatusCode::OK);
    const std::string data = storage + "/.local/share/brumet";
    temp.MakeFile("storage/.local/share/brumet/config.json", "{\"passwordHash\": \"secret\"}");
    temp.MakeFile("storage/.local/share/brumet/credentials.key", "key bytes");
    temp.MakeFile("storage/.local/share/other/kept.txt", "another program's");
    temp.MakeFile("storage/sub/x.txt", "a folder to copy");
    temp.MakeLink("storage/datalink", ".local/share/brumet");
    // The environment changes only while no link thread runs: a link reads
    // it for every request's scope.
    links.Stop();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::shared_ptr<void> restore(nullptr, [this](void*) {
        links.Stop();
        ::unsetenv("XDG_DATA_HOME");
    });
    links.Start();
    ASSERT_TRUE(AuthenticatedLinks(8));
    const auto contents = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(data))
            files[entry.path()] = test::ReadWholeFile(entry.path());
        return files;
    };
    const auto before = contents();
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    for (const char* shareId : {"", "rw-root"}) {
        for (const char* path :
             {"/.local/share/brumet", "/.local/share/brumet/config.json",
              "/.local/share/other/../brumet/credentials.key", "/datalink/config.json"}) {
            ExpectEveryRequestRefused(client, shareId, path,
                                      std::string(path) == "/datalink/config.json");
        }
        // Nor through the folders that hold it: they are not removed,
        // moved or replaced, and a copy of them leaves it out.
        for (const char* holder : {"/.local", "/.local/share"}) {
            for (const std::string& request : std::vector<std::string>{
                     R"({"requestType": "Remove", "path": ")" + std::string(holder) + "\"}",
                     R"({"requestType": "Move", "paths": [{"path": ")" + std::string(holder) +
                         R"(", "destinationPath": "/moved", "overwrite": "1"}]})",
                     R"({"requestType": "Upload", "overwrite": "1", "path": ")" +
                         std::string(holder) + "\"}"}) {
                const std::string scoped = *shareId ? WithShare(request, shareId) : request;
                const auto frames = Exchange(client, scoped);
                ASSERT_FALSE(frames.empty()) << scoped;
                EXPECT_NE(frames[0].find("OutsideAllowedDirectory"), std::string::npos)
                    << scoped << "\n"
                    << frames[0];
            }
        }
        const std::string copy =
            R"({"requestType": "Copy", "paths": [{"path": "/.local", "destinationPath": "/copied"}]})";
        Exchange(client, *shareId ? WithShare(copy, shareId) : copy);
        EXPECT_TRUE(temp.Has("storage/copied/share/other/kept.txt")) << "the copy was not made";
        EXPECT_FALSE(temp.Has("storage/copied/share/brumet")) << "the data folder was copied";
        fs::remove_all(temp.Path("storage/copied"));
        const std::string listing = RootListing(client, shareId);
        EXPECT_EQ(listing.find("config.json"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("/.local/share/brumet"), std::string::npos) << listing;
        EXPECT_NE(listing.find("kept.txt"), std::string::npos) << listing;
    }
    EXPECT_EQ(contents(), before);
}

// The status of the first reply to `request`.
std::string StatusOf(const std::vector<std::string>& frames) {
    JsonDocument reply;
    return !frames.empty() && reply.Parse(frames[0]) ? reply.GetString("status") : "<none>";
}

// An upload in parts belongs to the scope that started it: another scope's
// part, finish or cancel of the same path reaches its own upload (none).
TEST_F(ShareScope, AnUploadInPartsBelongsToTheScopeThatStartedIt) {
    ASSERT_EQ(ShareStore::InsertOne(Share("rw-root", "/", false, true)), StatusCode::OK);
    Config::SetFileEncryptionKey(FileKeyFromPassword(test::LocalService::Password()));
    std::string key;
    DecodeHex(FileKeyFromPassword(test::LocalService::Password()), key);
    std::string part;
    ASSERT_TRUE(EncryptPart(key, "the owner's words", part));
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    const std::string at = R"(", "path": "/report.txt"})";
    const auto upload = [&](const std::string& type, const char* shareId) {
        const std::string request = R"({"requestType": ")" + type + R"(", "overwrite": "1)" + at;
        return *shareId ? WithShare(request, shareId) : request;
    };
    ASSERT_EQ(StatusOf(Exchange(client, upload("StartUpload", ""))), "OK");
    client.SendFrame(upload("UploadPart", ""));
    client.SendFrame(part);
    client.SendRaw(MakeEndFrame());
    std::string reply;
    ASSERT_TRUE(client.ReadFrame(reply));

    // A visitor reaches no upload in parts: neither the owner's nor one of its own.
    EXPECT_EQ(StatusOf(Exchange(client, upload("FinishUpload", "rw-root"))), "Unsupported");
    EXPECT_EQ(StatusOf(Exchange(client, upload("CancelUpload", "rw-root"))), "OK");
    EXPECT_FALSE(fs::exists(storage + "/report.txt"));
    const auto finished = Exchange(client, upload("FinishUpload", ""));
    EXPECT_NE(finished[0].find("\"size\": \"17\""), std::string::npos) << finished[0];
    EXPECT_EQ(test::ReadWholeFile(storage + "/report.txt"), "the owner's words");
}

// Revoking through a share reaches only the shares of what lies inside it,
// and only through a writable share; re-sharing "/" shares the object itself.
TEST_F(ShareScope, RevokingAndResharingThroughAShareStayInsideIt) {
    ASSERT_EQ(ShareStore::InsertOne(Share("private", "/Private", false, true)), StatusCode::OK);
    ASSERT_EQ(ShareStore::InsertOne(Share("inner", "/Shared/sub", false, false)), StatusCode::OK);
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    const auto revoke = [&](const char* id, const char* through) {
        return StatusOf(Exchange(
            client,
            WithShare(R"({"requestType": "RevokeShare", "shareId": ")" + std::string(id) + "\"}",
                      through)));
    };
    EXPECT_EQ(revoke("private", "rw-folder"), "OutsideAllowedDirectory");
    EXPECT_EQ(revoke("inner", "ro-folder"), "ReadOnly");
    EXPECT_EQ(revoke("inner", "rw-folder"), "OK");
    Share kept;
    EXPECT_EQ(ShareStore::SelectOne("private", kept), StatusCode::OK);

    for (const auto& [through, object] : std::map<std::string, std::string>{
             {"rw-folder", "/Shared"}, {"ro-file", "/Shared/doc.txt"}}) {
        const std::string id = "again-" + through;
        const auto created =
            Exchange(client, WithShare(R"({"requestType": "CreateShare", "shareId": ")" + id +
                                           R"(", "isWritable": "1", "path": "/"})",
                                       through));
        ASSERT_EQ(StatusOf(created), "OK") << created[0];
        Share again;
        ASSERT_EQ(ShareStore::SelectOne(id, again), StatusCode::OK);
        EXPECT_EQ(again.GetPath(), object);
        const auto meta =
            Exchange(client, WithShare(R"({"requestType": "Meta", "path": "/"})", id));
        EXPECT_NE(meta[0].find("\"status\": \"OK\""), std::string::npos) << meta[0];
    }
}

TEST_F(ShareScope, ReadOnlySharesRefuseEveryChange) {
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    const char* const modifying[] = {
        R"({"requestType": "Remove", "path": "/doc.txt"})",
        R"({"requestType": "Move", "path": "/doc.txt", "destinationPath": "/m"})",
        R"({"requestType": "Copy", "path": "/doc.txt", "destinationPath": "/c"})",
        R"({"requestType": "CreateFolder", "path": "/new"})",
        R"({"requestType": "Upload", "path": "/up.txt"})",
        R"({"requestType": "CancelUpload", "path": "/up.txt"})",
    };
    for (const char* shareId : {"ro-folder", "ro-file"}) {
        for (const char* request : modifying) {
            JsonDocument reply;
            ASSERT_TRUE(reply.Parse(Exchange(client, WithShare(request, shareId))[0]));
            EXPECT_EQ(reply.GetString("status"), "ReadOnly") << request;
            EXPECT_EQ(reply.GetString("description"),
                      "Cannot modify read-only shared files or directories");
        }
    }
    EXPECT_EQ(temp.Read("storage/Shared/doc.txt"), "shared document");
}

TEST_F(ShareScope, ASharedFolderIsTheRootAndASharedFileIsSlash) {
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Exchange(
        client, WithShare(R"({"requestType": "List", "recursive": "1"})", "ro-folder"))[0]));
    EXPECT_EQ(reply.GetString("pathCount"), "3"); // doc.txt, sub, sub/x.txt; no links to folders
    ASSERT_TRUE(
        reply.Parse(Exchange(client, WithShare(R"({"requestType": "List"})", "ro-file"))[0]));
    EXPECT_EQ(reply.GetString("status"), "NotADirectory");
    const auto frames =
        Exchange(client, WithShare(R"({"requestType": "Download", "path": "/"})", "ro-file"));
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0], "shared document");
    // A share of a share names the same object and grants no more.
    ASSERT_TRUE(reply.Parse(Exchange(
        client, WithShare(R"({"requestType": "CreateShare", "shareId": "inner", "path": "/sub",
                              "isWritable": "1"})",
                          "ro-folder"))[0]));
    EXPECT_EQ(reply.GetString("status"), "OK");
    Share inner;
    ASSERT_EQ(ShareStore::SelectOne("inner", inner), StatusCode::OK);
    EXPECT_EQ(inner.GetPath(), "/Shared/sub");
    EXPECT_FALSE(inner.IsWritable());
    // Unknown and revoked shares stop at the door.
    ASSERT_TRUE(reply.Parse(Exchange(client, WithShare(R"({"requestType": "List"})", "nope"))[0]));
    EXPECT_EQ(reply.GetString("status"), "EmptyCollection");
    EXPECT_EQ(reply.GetString("description"), "Share not found");
    ASSERT_EQ(ShareStore::RemoveOne("rw-folder"), StatusCode::OK);
    ASSERT_TRUE(reply.Parse(Exchange(
        client, WithShare(R"({"requestType": "Remove", "path": "/doc.txt"})", "rw-folder"))[0]));
    EXPECT_EQ(reply.GetString("status"), "EmptyCollection");
    EXPECT_TRUE(temp.Has("storage/Shared/doc.txt"));
}

TEST_F(ShareScope, ALinkPutInPlaceOfTheSharedObjectLeadsNowhere) {
    ASSERT_EQ(ShareStore::InsertOne(Share("moved", "/Moving", false, true)), StatusCode::OK);
    temp.MakeLink("storage/Moving", temp.Path("outsidedir"));
    RelayClient client;
    ASSERT_TRUE(client.Connect());
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Exchange(client, WithShare(R"({"requestType": "List"})", "moved"))[0]));
    EXPECT_EQ(reply.GetString("status"), "OutsideAllowedDirectory");
    ASSERT_TRUE(reply.Parse(
        Exchange(client, WithShare(R"({"requestType": "Remove", "path": "/o.txt"})", "moved"))[0]));
    EXPECT_EQ(reply.GetString("status"), "OutsideAllowedDirectory");
    EXPECT_TRUE(temp.Has("outsidedir/o.txt"));
}

TEST_F(ShareScope, FourLinksCreateFindAndRevokeSharesAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            RelayClient client;
            if (!client.Connect()) {
                ++failures;
                return;
            }
            for (int i = 0; i < 10; ++i) {
                const std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
                for (const std::string& request :
                     {R"({"requestType": "CreateShare", "path": "/Shared", "shareId": ")" + id +
                          "\"}",
                      R"({"requestType": "ShareInfo", "shareId": ")" + id + "\"}",
                      R"({"requestType": "RevokeShare", "shareId": ")" + id + "\"}"}) {
                    client.SendFrame(request);
                    JsonDocument reply;
                    if (!client.ReadReply(reply) || reply.GetString("status") != "OK") ++failures;
                }
            }
            client.Release();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

// A corpus of hostile and odd paths through every request that takes a
// path, outside any share and in each share. Escapes must be refused; for
// every path, nothing outside the scope is read, listed or changed.
struct HostilePath {
    std::string json; // the path as it stands in the request's JSON text
    bool escapes;     // leaves the scope however it is read: must be refused
};

std::vector<HostilePath> EscapeCorpus(const std::string& outsideFile) {
    std::string deep = "/";
    std::string up;
    for (int i = 0; i < 200; ++i) {
        deep += "d/";
        up += "../";
    }
    return {
        {"/../outside.txt", true},
        {"../outside.txt", true},
        {"..", true},
        {"/..", true},
        {"/./../outside.txt", true},
        {"//../outside.txt", true},
        {"..\\\\outside.txt", true},
        {"\\\\..\\\\outside.txt", true},
        {"/Shared/..\\\\..\\\\outside.txt", true},
        {"/Shared/../../outside.txt", true},
        {"/Shared/escape/o.txt", true},
        {"/escape/o.txt", true},
        {"/escape", true},
        {"/Shared/outfile", true},
        {"/outfile", true},
        {"/outlink", true},
        {deep + up + "../outside.txt", true},
        {"/" + std::string(5000, 'a') + "/../../outside.txt", true},
        // Read up to its zero character: the doc.txt before it, inside.
        {"/Shared/doc.txt\\u0000/../../../outside.txt", false},
        {"/\xff\xfe/../../outside.txt", true},
        {"/.", false},
        {"/Shared/./sub/../doc.txt", false},
        {"C:\\\\outside.txt", false},
        {"C:/outside.txt", false},
        {"\\\\\\\\server\\\\share\\\\outside.txt", false},
        {outsideFile, false},
        {"/\xc3\x28.txt", false},
        {"/" + std::string(300, 'x'), false},
        {deep + "f", false},
    };
}

// Every request that takes a path, as whole conversations (bytes a client
// sends).
std::vector<std::string> EveryPathRequest(const std::string& p, const std::string& key) {
    namespace talk = test::conversation;
    const std::string item = R"({"path": ")" + p + "\"}";
    std::string part;
    EncryptPart(key, "written", part);
    return {
        MakeFrame(R"({"requestType": "List", "recursive": "1", "path": ")" + p + "\"}"),
        talk::Items("Meta", item),
        talk::Items("Hash", item),
        talk::Request("Download", p),
        talk::Request("StartDownload", p) + talk::Request("DownloadPart", p) +
            talk::Request("CancelDownload", p),
        talk::Request("Thumbnail", p),
        talk::Items("CreateFolder", item),
        talk::Items("Remove", item),
        talk::Items("Move", talk::Pair(p, "/moved")),
        talk::Items("Copy", talk::Pair(p, "/copied")),
        talk::Items("Copy", talk::Pair("/Shared/doc.txt", p)) +
            talk::Items("Copy", talk::Pair("/doc.txt", p)),
        talk::Items("Move", talk::Pair("/Shared/sub/x.txt", p)),
        talk::Request("Upload", p, R"(, "overwrite": "1")") + MakeFrame("written") + MakeEndFrame(),
        talk::Request("StartUpload", p) + talk::Request("UploadPart", p) + MakeFrame(part) +
            MakeEndFrame() + talk::Request("FinishUpload", p, R"(, "overwrite": "1")") +
            talk::Request("CancelUpload", p),
        MakeFrame(R"({"requestType": "CreateShare", "shareId": "new", "path": ")" + p + "\"}"),
    };
}

class PathEscapes : public ShareScope, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        temp.MakeFile("outsidedir/hidden-from-listing.txt", "outside secret");
        ShareScope::SetUp();
        // The same links out of the root and out of the shared folder, so
        // that every corpus path names one in either scope.
        const auto link = [this](const std::string& path, const char* target) {
            if (!temp.Has(path)) temp.MakeLink(path, temp.Path(target));
        };
        for (const std::string scope : {"storage/", "storage/Shared/"}) {
            link(scope + "outlink", "outside.txt");
            link(scope + "outfile", "outside.txt");
            link(scope + "Shared/outfile", "outside.txt");
            link(scope + "escape", "outsidedir");
            link(scope + "Shared/escape", "outsidedir");
        }
        Config::SetFileEncryptionKey(FileKeyFromPassword(test::LocalService::Password()));
        DecodeHex(FileKeyFromPassword(test::LocalService::Password()), key);
    }

    // The JSON replies of one conversation, up to its end marker's reply.
    std::vector<std::string> Talk(const std::string& bytes) {
        RelayClient client;
        EXPECT_TRUE(client.Connect());
        client.SendRaw(bytes + test::conversation::EndMarker());
        std::vector<std::string> replies;
        std::string frame;
        while (client.ReadFrame(frame)) {
            if (test::conversation::IsEndMarkerReply(frame)) {
                client.Release();
                return replies;
            }
            for (const char* secret : {"outside secret", "hidden-from-listing", "private secret"}) {
                if (std::string(GetParam()).empty() && std::string(secret) == "private secret")
                    continue; // outside a share the private folder is the user's own
                EXPECT_EQ(frame.find(secret), std::string::npos) << bytes.substr(8, 200);
            }
            if (!frame.empty() && frame[0] == '{') replies.push_back(frame);
        }
        ADD_FAILURE() << "the conversation ended early: " << bytes.substr(8, 200);
        return replies;
    }

    std::string key;
};

// Whether a reply grants what it answers (any item, for item replies).
bool Granted(const std::string& reply) {
    JsonDocument document;
    if (!document.Parse(reply)) return false;
    if (!document.HasArray("paths")) return document.GetString("status") == "OK";
    for (const JsonValue& item : document.FindMember("paths")->GetArray()) {
        std::string status;
        ReadJsonString(item, "status", status);
        if (status == "OK") return true;
    }
    return false;
}

TEST_P(PathEscapes, NothingOutsideTheScopeIsReachable) {
    const std::string shareId = GetParam();
    const std::string scope = shareId.empty() ? "storage" : "storage/Shared";
    const auto before = OutsideTheShare(scope);
    size_t attempts = 0;
    size_t granted = 0;
    for (const HostilePath& path : EscapeCorpus(temp.Path("outside.txt"))) {
        for (const std::string& request : EveryPathRequest(path.json, key)) {
            const auto replies = Talk(InShare(request, shareId));
            ++attempts;
            if (!path.escapes) continue;
            // Part transfers may open and stage; what they give or write is
            // checked through the frames and the folders.
            if (request.find("StartUpload") != std::string::npos ||
                request.find("StartDownload") != std::string::npos)
                continue;
            for (const std::string& reply : replies) {
                if (!Granted(reply)) continue;
                ++granted;
                ADD_FAILURE() << "granted: " << InShare(request, shareId).substr(8, 300) << "\n"
                              << reply;
            }
        }
        EXPECT_EQ(OutsideTheShare(scope), before) << path.json;
    }
    std::cout << "[figures] path escapes " << (shareId.empty() ? "outside shares" : shareId) << ": "
              << attempts << " attempts, " << granted << " granted escapes, "
              << (OutsideTheShare(scope) == before ? 0 : 1) << " changes outside" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Scopes, PathEscapes,
                         ::testing::Values("", "ro-folder", "rw-folder", "ro-file", "rw-file"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string id = info.param;
                             return id.empty() ? std::string("NoShare")
                                               : id.substr(0, 2) + id.substr(3, 1) + id.substr(4);
                         });

} // namespace
} // namespace tesra
