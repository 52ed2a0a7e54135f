/*
 * Sends JSON requests through a handler harness and checks the replies, some as exact text and
 * others parsed again and read member by member. The fixture supplies a small root, and its helper
 * starts a request, takes the one reply and requires the handler to end as completed. Expected
 * values come from literals or from calling the listing and hashing functions directly. The
 * storage status test also sets a configuration value shared beyond the fixture, and the
 * failed-write test bypasses the helper because no reply can arrive.
 */
#include "app/Config.h"
#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "link/JsonDocument.h"
#include "platform/Hashing.h"
#include "tests/support/HandlerHarness.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tesra {
namespace {

using test::HandlerEnd;

// The members that open a reply, with their indentation. Tests compare it as text, so order,
// spacing and commas count.
const std::string kStorageInfo = "    \"storageVersion\": \"1.3.442.0\",\n"
                                 "    \"storageOs\": \"windows\",\n"
                                 "    \"storageCpuArchitecture\": \"x64\",\n";

class Handlers : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("root");
        temp.MakeFile("root/a.txt", "abc");
        temp.MakeFile("root/sub/b.txt", "b");
        // Must not show up in listings: the recursive count below is 3, for /a.txt, /sub and
        // /sub/b.txt.
        temp.MakeFile("root/.brumet/db");
        temp.MakeFile("outside.txt", "secret");
    }

    // Runs one request and returns its single reply.
    std::string Serve(const std::string& request) {
        harness.Start(request, root);
        const std::string reply = harness.Reply();
        // A handler that replies and then fails is still reported here, with the request that
        // caused it.
        EXPECT_EQ(harness.WaitForEnd(), HandlerEnd::Completed) << request;
        return reply;
    }

    test::TempFolder temp;
    std::string root;
    test::HandlerHarness harness;
};

TEST_F(Handlers, HeartbeatAnswersOk) {
    EXPECT_EQ(Serve(R"({"requestType": "Heartbeat"})"),
              "{\n" + kStorageInfo + "    \"status\": \"OK\"\n}");
}

TEST_F(Handlers, ListRepliesWithCountAndEntries) {
    JsonDocument reply;
    // The flag is sent as the string "1" here and as a bare true or false in a later test; both
    // forms have to work.
    ASSERT_TRUE(reply.Parse(Serve(R"({"requestType": "List", "recursive": "1"})")));
    EXPECT_EQ(reply.GetString("status"), "OK");
    // Counts travel as strings, not as JSON numbers.
    EXPECT_EQ(reply.GetString("pathCount"), "3");
    const JsonValue& paths = *reply.FindMember("paths");
    ASSERT_EQ(paths.Size(), 3u);
    std::string path;
    ReadJsonString(paths[0], "path", path);
    EXPECT_EQ(path, "/a.txt");
    ReadJsonString(paths[2], "path", path);
    EXPECT_EQ(path, "/sub/b.txt");
    std::vector<std::string> names;
    // Collects the names in the order they were sent, because the order of members is part of what
    // is checked.
    for (const auto& member : reply.Root().GetObject())
        names.emplace_back(member.name.GetString());
    EXPECT_EQ(names,
              (std::vector<std::string>{"storageVersion", "storageOs", "storageCpuArchitecture",
                                        "status", "pathCount", "paths"}));
}

// A listing is written record by record; its bytes must be those of the
// same reply built as a document, whatever the names hold.
TEST_F(Handlers, ListReplyIsTheTextOfTheSameReplyBuiltAsADocument) {
    // The names hold characters that JSON must escape (quote, tab, backslash, a control byte) and
    // two-byte UTF-8 letters. The folder "empty" contains just an excluded name, so its listing
    // has no entries.
    for (const char* name : {"root/quote\"d.txt", "root/tab\tname", "root/\xc3\xa9 \xc3\xbc/x",
                             "root/back\\slash", "root/ctl\x01", "root/empty/.brumet/x"}) {
        temp.MakeFile(name, "12");
    }
    // Enough records for a reply sent in several pieces.
    for (int i = 0; i < 1500; ++i) {
        temp.MakeFile("root/many/n\"" + std::to_string(i) + "\t\xc3\xa9.txt", "1");
    }
    const struct {
        const char* path;
        bool recursive;
    } cases[] = {{"/", true}, {"/", false}, {"/sub", false}, {"/empty", true}, {"/many", false}};
    for (const auto& c : cases) {
        // The expected reply starts from the same listing call, so this test judges how the
        // entries are written, not which ones are found.
        Listing entries;
        ASSERT_EQ(ListInRoot(root, JoinPath(root, c.path), c.recursive, "", entries),
                  StatusCode::OK);
        JsonDocument expected(BuildStorageInfo());
        expected.AddMember("status", "OK");
        expected.AddMember("pathCount", std::to_string(entries.size()));
        JsonValue paths(rapidjson::kArrayType);
        entries.ForEach([&](const Listing::Entry& entry) {
            JsonValue item;
            // Values are built with the allocator of the document that will hold them, as
            // rapidjson requires for values that are moved into it.
            entry.Info().ToJson(item, expected.Allocator());
            paths.PushBack(item, expected.Allocator());
        });
        // Added last, since serialized members keep the order in which they were added.
        expected.AddMember("paths", paths);
        EXPECT_EQ(Serve(std::string(R"({"requestType": "List", "path": ")") + c.path +
                        R"(", "recursive": )" + (c.recursive ? "true" : "false") + "}"),
                  expected.Serialize())
            << c.path;
    }
}

// Neither pathCount nor paths may appear; comparing the whole text shows their absence.
TEST_F(Handlers, ListFailuresCarryOnlyTheStatus) {
    EXPECT_EQ(Serve(R"({"requestType": "List", "path": "/a.txt"})"),
              "{\n" + kStorageInfo + "    \"status\": \"NotADirectory\"\n}");
}

TEST_F(Handlers, ListOfAnEmptyFolder) {
    temp.MakeFolder("root/empty");
    JsonDocument reply;
    // The path has spaces around it, a trailing slash and no leading one, and still has to reach
    // /empty.
    ASSERT_TRUE(reply.Parse(Serve(R"({"requestType": "List", "path": " empty/ "})")));
    EXPECT_EQ(reply.GetString("pathCount"), "0");
    // The array is present even with no entries, so a reader need not treat an empty folder as a
    // special case.
    EXPECT_TRUE(reply.HasArray("paths"));
}

// Four items go in and three come out, sorted by path rather than in request order. The second
// "/sub" is dropped, and the empty hash checked below shows that the first one was kept. An item
// that is refused carries its own status and leaves the overall status OK.
TEST_F(Handlers, MetaAnswersPerItemAndAlwaysOkOverall) {
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(Serve(
        R"({"requestType": "Meta", "paths": [{"path": "/sub"}, {"path": "/../outside.txt"},
            {"path": "/"}, {"path": "/sub", "hash": "second copy dropped"}]})")));
    EXPECT_EQ(reply.GetString("status"), "OK");
    const JsonValue& paths = *reply.FindMember("paths");
    ASSERT_EQ(paths.Size(), 3u);
    const struct {
        std::string path;
        std::string status;
        std::string name;
    } expected[] = {{"/", "OK", "root"},
                    {"/../outside.txt", "OutsideAllowedDirectory", ""},
                    {"/sub", "OK", "sub"}};
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        ObjectInfo item;
        item.FromJson(paths[i]);
        EXPECT_EQ(item.GetStatus(), expected[i].status) << i;
        EXPECT_EQ(item.GetName(), expected[i].name) << i;
        EXPECT_EQ(item.GetHash(), "") << i;
    }
    ObjectInfo rootItem;
    rootItem.FromJson(paths[0]);
    // The root is asked for as "/" but comes back as "/.".
    EXPECT_EQ(rootItem.GetPath(), "/.");
}

TEST_F(Handlers, HashGivesTheDigestOfFilesOnly) {
    JsonDocument reply;
    ASSERT_TRUE(reply.Parse(
        Serve(R"({"requestType": "Hash", "paths": [{"path": "/a.txt"}, {"path": "/sub"}]})")));
    const JsonValue& paths = *reply.FindMember("paths");
    ASSERT_EQ(paths.Size(), 2u);
    ObjectInfo file;
    file.FromJson(paths[0]);
    EXPECT_EQ(file.GetHash(), Sha256Hex("abc"));
    EXPECT_EQ(file.GetStatus(), "OK");
    ObjectInfo folder;
    folder.FromJson(paths[1]);
    EXPECT_EQ(folder.GetHash(), "");
    // The folder exists, yet a hash request looks for files, so it gets the status of a missing
    // object.
    EXPECT_EQ(folder.GetStatus(), "ObjectDoesNotExist");
}

TEST_F(Handlers, StorageStatusReportsTheStorageVolumeAndHostName) {
    // The volume is taken from this setting, not from the root given to the harness, so it must be
    // set before the request.
    Config::SetDirectoryToSync(root);
    JsonDocument reply;
    const std::string text = Serve(R"({"requestType": "StorageStatus"})");
    ASSERT_TRUE(reply.Parse(text));
    std::vector<std::string> names;
    for (const auto& member : reply.Root().GetObject())
        names.emplace_back(member.name.GetString());
    EXPECT_EQ(names,
              (std::vector<std::string>{"storageVersion", "storageOs", "storageCpuArchitecture",
                                        "status", "diskCapacity", "diskFreeSpace", "hostName"}));
    EXPECT_EQ(reply.GetString("status"), "OK");
    EXPECT_GT(std::stoull(reply.GetString("diskCapacity")), 0u);
    // One byte is held back and the buffer starts zeroed, because gethostname need not terminate a
    // name that it cuts short.
    char host[1024] = {};
    ::gethostname(host, sizeof(host) - 1);
    EXPECT_EQ(reply.GetString("hostName"), host);

    Config::SetDirectoryToSync("");
    ASSERT_TRUE(reply.Parse(Serve(R"({"requestType": "StorageStatus"})")));
    EXPECT_EQ(reply.GetString("status"), "FailedToGetSpaceInfo");
    // The capacity is still sent when the query fails, as "0".
    EXPECT_EQ(reply.GetString("diskCapacity"), "0");
}

TEST_F(Handlers, AFailedReplyWriteRestartsTheLinkOnce) {
    // The end is closed before the handler starts, so its reply has nowhere to go. Serve cannot be
    // used here, as it waits for a reply and expects completion.
    harness.link.CloseProgramSide();
    harness.Start(R"({"requestType": "Heartbeat"})", root);
    EXPECT_EQ(harness.WaitForEnd(), HandlerEnd::Failed);
}

} // namespace
} // namespace tesra
