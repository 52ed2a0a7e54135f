/*
 * Checks that shares can be inserted, looked up and removed by identifier in a database under the
 * storage folder, and that the request handlers reach the same rows. The ShareStore calls take no
 * folder, so SetUp must point Config at a temporary storage before the first of them. Most tests
 * call the store directly; the last sends JSON requests, where later ones find or revoke what
 * earlier ones created.
 */
#include "files/ShareStore.h"

#include "app/Config.h"
#include "tests/support/HandlerHarness.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tesra {
namespace {

class Shares : public ::testing::Test {
protected:
    void SetUp() override {
        storage = temp.MakeFolder("storage");
        temp.MakeFile("storage/Photos/a.jpg", "jpg");
        temp.MakeFile("storage/doc.txt", "doc");
        Config::SetDirectoryToSync(storage);
    }

    // Gives each request a harness of its own and also checks that the handler ran to its end. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failed parse the caller still gets a document, not null.
    std::unique_ptr<JsonDocument> Serve(const std::string& request) {
        test::HandlerHarness harness;
        harness.Start(request, storage);
        auto reply = std::make_unique<JsonDocument>();
        EXPECT_TRUE(reply->Parse(harness.Reply())) << request;
        EXPECT_EQ(harness.WaitForEnd(), test::HandlerEnd::Completed);
        return reply;
    }

    test::TempFolder temp;
    std::string storage;
};

// With no working folder there is no share store, never one made wherever
// the program happens to have been started.
TEST_F(Shares, WithoutAWorkingFolderTheStoreFailsAndWritesNothing) {
    temp.MakeFile("storage/.brumet", "a file where the folder should be");
    // The current folder belongs to the whole process, so it is put back for later tests. The
    // checks in between are EXPECT because a failed ASSERT would return before that.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp.MakeFolder("started-here"));
    EXPECT_EQ(ShareStore::InsertOne(Share("id", "/Photos", false, true)),
              StatusCode::DatabaseFailure);
    Share found;
    EXPECT_EQ(ShareStore::SelectOne("id", found), StatusCode::FailedToSelectFromDB);
    EXPECT_FALSE(temp.Has("started-here/brumet.db"));
    std::filesystem::current_path(cwd);
}

TEST_F(Shares, JsonFormHasFourStringMembers) {
    const Share share("id", "/Photos", false, true);
    EXPECT_EQ(share.ToJsonString(), "{\n"
                                    "    \"shareId\": \"id\",\n"
                                    "    \"path\": \"/Photos\",\n"
                                    "    \"isFile\": \"0\",\n"
                                    "    \"isWritable\": \"1\"\n"
                                    "}");
    Share back;
    // The number 7 is taken as the text "7" and a JSON true counts as set, but the string "true"
    // does not, so the share comes back not writable.
    ASSERT_TRUE(back.FromJsonString(R"({"shareId": 7, "path": "/x", "isFile": true,
                                        "isWritable": "true"})"));
    EXPECT_EQ(back.GetShareId(), "7");
    EXPECT_TRUE(back.IsFile());
    EXPECT_FALSE(back.IsWritable());
}

TEST_F(Shares, IdentifiersAreStoredAsTextWhateverTheyHold) {
    const std::string hostile = "x'); DROP TABLE Share; --\"";
    ASSERT_EQ(ShareStore::InsertOne(Share(hostile, "/Photos", false, true)), StatusCode::OK);
    ASSERT_EQ(ShareStore::InsertOne(Share("plain", "/doc.txt", true, false)), StatusCode::OK);
    Share found;
    ASSERT_EQ(ShareStore::SelectOne(hostile, found), StatusCode::OK);
    EXPECT_EQ(found.GetPath(), "/Photos");
    EXPECT_TRUE(found.IsWritable());
    ASSERT_EQ(ShareStore::SelectOne("plain", found), StatusCode::OK);
    EXPECT_TRUE(found.IsFile());
    // Inside a quoted SQL condition this text would hold for every row. As a whole identifier it
    // matches none: EmptyCollection for a lookup, OK for a removal, and the row "plain" must
    // survive that removal.
    EXPECT_EQ(ShareStore::SelectOne("x' OR '1'='1", found), StatusCode::EmptyCollection);
    EXPECT_EQ(ShareStore::RemoveOne("x' OR '1'='1"), StatusCode::OK);
    EXPECT_EQ(ShareStore::SelectOne("plain", found), StatusCode::OK);
    EXPECT_EQ(ShareStore::RemoveOne(hostile), StatusCode::OK);
    EXPECT_EQ(ShareStore::SelectOne(hostile, found), StatusCode::EmptyCollection);
    EXPECT_TRUE(temp.Has("storage/.brumet/brumet.db"));
}

// Identifiers need not be unique in the store: the second insert succeeds too, and a lookup
// answers the row inserted first.
TEST_F(Shares, TwoRowsOfOneIdentifierAnswerTheFirst) {
    ASSERT_EQ(ShareStore::InsertOne(Share("dup", "/first", false, false)), StatusCode::OK);
    ASSERT_EQ(ShareStore::InsertOne(Share("dup", "/second", true, true)), StatusCode::OK);
    Share found;
    ASSERT_EQ(ShareStore::SelectOne("dup", found), StatusCode::OK);
    EXPECT_EQ(found.GetPath(), "/first");
    EXPECT_EQ(ShareStore::Populate({}), StatusCode::OK);
    ASSERT_EQ(ShareStore::RemoveOne("dup"), StatusCode::OK);
    EXPECT_EQ(ShareStore::SelectOne("dup", found), StatusCode::EmptyCollection);
}

TEST_F(Shares, AnUnusableDatabaseIsReported) {
    // The file exists but holds no database, so each call must fail. A lookup then has a failure
    // status distinct from the EmptyCollection of a missing row.
    temp.MakeFile("storage/.brumet/brumet.db", "this is not a database, it is plain text........");
    Share found;
    EXPECT_EQ(ShareStore::InsertOne(Share("id", "/x", false, false)), StatusCode::DatabaseFailure);
    EXPECT_EQ(ShareStore::SelectOne("id", found), StatusCode::FailedToSelectFromDB);
    EXPECT_EQ(ShareStore::RemoveOne("id"), StatusCode::DatabaseFailure);
}

TEST_F(Shares, FourWritersAndReadersAtOnceAllComplete) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 25; ++i) {
                // Thread and round make the identifier unique, from "s0-0" to "s3-24", so no
                // thread removes another's row. Each of the 100 rounds stops at its first failing
                // call and counts once.
                const std::string id = "s" + std::to_string(t) + "-" + std::to_string(i);
                Share found;
                if (ShareStore::InsertOne(Share(id, "/Photos", false, i % 2 == 0)) !=
                        StatusCode::OK ||
                    ShareStore::SelectOne(id, found) != StatusCode::OK ||
                    ShareStore::RemoveOne(id) != StatusCode::OK) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(Shares, HandlersCreateRevokeAndDescribe) {
    // The path gains a leading slash and its trailing slash becomes "/.", so "Photos/" is kept as
    // "/Photos/.". Without isWritable in the request the share is not writable.
    std::unique_ptr<JsonDocument> reply = Serve(R"({"requestType": "CreateShare", "shareId": "s1",
                                   "path": "Photos/"})");
    EXPECT_EQ(reply->GetString("status"), "OK");
    EXPECT_EQ(reply->GetString("storageVersion"), "1.3.442.0");
    EXPECT_EQ(SerializeJson(*reply->FindMember("share")),
              Share("s1", "/Photos/.", false, false).ToJsonString());

    reply = Serve(R"({"requestType": "ShareInfo", "shareId": "s1"})");
    EXPECT_EQ(reply->Serialize(), "{\n    \"status\": \"OK\",\n    \"share\": " +
                                      std::string("{\n        \"shareId\": \"s1\",\n") +
                                      "        \"path\": \"/Photos/.\",\n"
                                      "        \"isFile\": \"0\",\n"
                                      "        \"isWritable\": \"0\"\n    }\n}");

    reply = Serve(R"({"requestType": "CreateShare", "shareId": "f", "path": "/doc.txt",
                      "isWritable": true})");
    EXPECT_EQ(reply->FindMember("share")->GetObject()["isFile"].GetString(), std::string("1"));

    // The rows run in order on one store: s1 must be revoked before the last row can find it gone.
    // Revoking an identifier that was never stored is OK too.
    const struct {
        std::string request;
        std::string status;
        std::string description;
    } cases[] = {
        {R"({"requestType": "CreateShare", "path": "/Photos"})", "InvalidShareId", ""},
        {R"({"requestType": "CreateShare", "shareId": "", "path": "/Photos"})", "InvalidShareId",
         ""},
        {R"({"requestType": "CreateShare", "shareId": "m", "path": "/missing"})", "InvalidPath",
         ""},
        {R"({"requestType": "CreateShare", "shareId": "o", "path": "/../storage2"})",
         "OutsideAllowedDirectory", ""},
        {R"({"requestType": "RevokeShare"})", "InvalidShareId", ""},
        {R"({"requestType": "RevokeShare", "shareId": "never"})", "OK", ""},
        {R"({"requestType": "RevokeShare", "shareId": "s1"})", "OK", ""},
        {R"({"requestType": "ShareInfo", "shareId": "s1"})", "EmptyCollection", "Share not found"},
    };
    // The folder exists beside the storage, so the refusal is for leaving the storage, not for a
    // missing path. Its name begins with "storage", which a bare comparison of path beginnings
    // would let through.
    temp.MakeFolder("storage2");
    for (const auto& c : cases) {
        reply = Serve(c.request);
        EXPECT_EQ(reply->GetString("status"), c.status) << c.request;
        EXPECT_EQ(reply->GetString("description"), c.description) << c.request;
    }
}

} // namespace
} // namespace tesra
