/*
 * Sends Move, Copy, Remove and CreateFolder requests as JSON through a handler harness, then
 * checks the reply items and what is left on disk. The served root is a subfolder of a temporary
 * folder, so anything that slips out lands beside it, where the tests can look. Requests with
 * several paths go through Serve, whose item order the checks rely on; single ones go through One,
 * which calls Serve. Serve reads the root member at each call, so a test may point it elsewhere
 * between requests.
 */
#include "files/FileQueries.h"
#include "files/ObjectInfo.h"
#include "link/JsonDocument.h"
#include "tests/support/HandlerHarness.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

using test::HandlerEnd;

class Mutations : public ::testing::Test {
protected:
    void SetUp() override { root = temp.MakeFolder("root"); }

    // Runs one request and returns its items in key order.
    std::vector<ObjectInfo> Serve(const std::string& request) {
        test::HandlerHarness harness;
        harness.Start(request, root);
        JsonDocument reply;
        EXPECT_TRUE(reply.Parse(harness.Reply())) << request;
        EXPECT_EQ(harness.WaitForEnd(), HandlerEnd::Completed) << request;
        // This is the status of the whole reply. It stays OK when items are refused, since a
        // refusal shows in its own item's status.
        EXPECT_EQ(reply.GetString("status"), "OK");
        std::vector<ObjectInfo> items;
        if (reply.HasArray("paths")) {
            for (const JsonValue& value : reply.FindMember("paths")->GetArray()) {
                ObjectInfo item;
                item.FromJson(value);
                items.push_back(item);
            }
        }
        return items;
    }

    // The arguments are pasted into the JSON unescaped, so a quote or a backslash in them would
    // change or break the request. The flag travels as the text "1" or "0".
    ObjectInfo One(const std::string& type, const std::string& path, const std::string& destination,
                   bool overwrite) {
        const std::string request = R"({"requestType": ")" + type + R"(", "paths": [{"path": ")" +
                                    path + R"(", "destinationPath": ")" + destination +
                                    R"(", "overwrite": ")" + (overwrite ? "1" : "0") + R"("}]})";
        const auto items = Serve(request);
        EXPECT_EQ(items.size(), 1u);
        // EXPECT_EQ lets the test run on, so an empty reply must not be indexed. The default item
        // has the status InvalidPath, which no caller of One expects.
        return items.empty() ? ObjectInfo() : items[0];
    }

    test::TempFolder temp;
    std::string root;
};

TEST_F(Mutations, CreateFolderMakesAncestorsAndReportsPerItem) {
    temp.MakeFile("root/file", "x");
    const auto items = Serve(R"({"requestType": "CreateFolder", "paths": [
        {"path": "/a/b/c"}, {"path": "/a"}, {"path": "/file"}, {"path": "/../escape"},
        {"path": "/..\\escape2"}]})");
    ASSERT_EQ(items.size(), 5u);
    // The order follows the text as sent, where '.' sorts before letters and '/' before '\':
    // /../escape, /..\escape2, /a, /a/b/c, /file.
    EXPECT_EQ(items[0].GetPath(), "/../escape");
    EXPECT_EQ(items[0].GetStatus(), "OutsideAllowedDirectory");
    EXPECT_EQ(items[1].GetStatus(), "OutsideAllowedDirectory");
    EXPECT_EQ(items[2].GetStatus(), "OK");
    EXPECT_EQ(items[3].GetStatus(), "OK");
    EXPECT_EQ(items[4].GetStatus(), "DifferentObjectWithTheSameNameExists");
    EXPECT_TRUE(IsDirectory(root + "/a/b/c"));
    EXPECT_FALSE(temp.Has("escape"));
    EXPECT_FALSE(temp.Has("escape2"));
}

TEST_F(Mutations, RemoveNeverTakesTheRootAndItemsMayDependOnEachOther) {
    temp.MakeFile("root/a/b/c.txt");
    temp.MakeFile("root/x/y.txt");
    const auto items = Serve(R"({"requestType": "Remove", "paths": [
        {"path": "/"}, {"path": "/."}, {"path": "/x/.."}, {"path": "/a"}, {"path": "/a/b"}]})");
    // The paths "/", "/." and "/x/.." all mean the root, yet each keeps its own item. Sorting uses
    // the text as sent, so "/x/.." comes last, and a folder comes before what lies in it.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].GetStatus(), "CannotRemoveRootDirectory"); // "/"
    EXPECT_EQ(items[1].GetStatus(), "CannotRemoveRootDirectory"); // "/."
    EXPECT_EQ(items[2].GetStatus(), "OK");                        // "/a"
    EXPECT_EQ(items[3].GetStatus(), "InvalidPath");               // "/a/b", gone with /a
    EXPECT_EQ(items[4].GetStatus(), "CannotRemoveRootDirectory"); // "/x/.."
    EXPECT_TRUE(temp.Has("root/x/y.txt"));
    EXPECT_FALSE(temp.Has("root/a"));
}

TEST_F(Mutations, OverwriteTableRowByRow) {
    struct Row {
        const char* name;
        bool sourceIsFolder;
        const char* destination; // "free", "file" or "folder"
        bool overwrite;
        const char* type;
        const char* status;
        const char* resultPath; // where the item now points
    };
    // A taken destination without overwrite gives a numbered name. With overwrite, a file replaces
    // a file or goes into a folder, a moved folder merges with a folder, a copied folder goes
    // inside it, and a folder onto a file fails.
    const Row rows[] = {
        {"file onto free name, move", false, "free", false, "Move", "OK", "/dest"},
        {"file onto free name, copy", false, "free", true, "Copy", "OK", "/dest"},
        {"file onto file, no overwrite", false, "file", false, "Move", "OK", "/dest copy (1)"},
        {"file onto file, move overwrite", false, "file", true, "Move", "OK", "/dest"},
        {"file onto file, copy overwrite", false, "file", true, "Copy", "OK", "/dest"},
        {"file onto folder, no overwrite", false, "folder", false, "Copy", "OK", "/dest copy (1)"},
        {"file onto folder, move overwrite", false, "folder", true, "Move", "OK", "/dest"},
        {"file onto folder, copy overwrite", false, "folder", true, "Copy", "OK", "/dest"},
        {"folder onto free name, move", true, "free", true, "Move", "OK", "/dest"},
        {"folder onto free name, copy", true, "free", false, "Copy", "OK", "/dest"},
        {"folder onto folder, no overwrite", true, "folder", false, "Move", "OK", "/dest copy (1)"},
        {"folder onto folder, move overwrite", true, "folder", true, "Move", "OK", "/dest"},
        {"folder onto folder, copy overwrite", true, "folder", true, "Copy", "OK", "/dest"},
        {"folder onto file, no overwrite", true, "file", false, "Copy", "OK", "/dest copy (1)"},
        {"folder onto file, move overwrite", true, "file", true, "Move", "FailedToMoveFile", ""},
        {"folder onto file, copy overwrite", true, "file", true, "Copy", "FailedToCopyFile", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own tree, and root is redirected to it for Serve. Otherwise the /src
        // and /dest left by one row would decide the outcome of the next.
        test::TempFolder scratch;
        root = scratch.MakeFolder("root");
        if (row.sourceIsFolder) {
            scratch.MakeFile("root/src/inner.txt", "inner");
        } else {
            scratch.MakeFile("root/src", "source");
        }
        if (std::string(row.destination) == "file") scratch.MakeFile("root/dest", "old");
        if (std::string(row.destination) == "folder") scratch.MakeFile("root/dest/keep.txt", "k");

        const ObjectInfo item = One(row.type, "/src", "/dest", row.overwrite);
        EXPECT_EQ(item.GetStatus(), row.status);
        if (std::string(row.status) != "OK") continue;
        EXPECT_EQ(item.GetPath(), row.resultPath);
        // A finished item no longer carries its request: overwrite is back at "0" and the
        // destination is empty, even in rows that asked for overwriting.
        EXPECT_EQ(item.GetOverwrite(), "0");
        EXPECT_EQ(item.GetDestinationPath(), "");
        const bool merged = row.sourceIsFolder && std::string(row.destination) == "folder" &&
                            row.overwrite && std::string(row.type) == "Move";
        // A copy leaves its source; a merge leaves it emptied.
        EXPECT_EQ(Exists(root + "/src"), std::string(row.type) == "Copy" || merged);
        const std::string destination = std::string(row.destination);
        if (!row.overwrite || destination == "free") continue;
        // With overwrite the content went where the table says.
        if (!row.sourceIsFolder && destination == "file") {
            EXPECT_EQ(scratch.Read("root/dest"), "source");
        } else if (!row.sourceIsFolder && destination == "folder") {
            // The file lands in the folder under its source name, at /dest/src, although the
            // item's path is /dest.
            if (std::string(row.type) == "Move") {
                EXPECT_EQ(scratch.Read("root/dest/src"), "source");
            } else {
                EXPECT_EQ(scratch.Read("root/dest/src"), "source");
                EXPECT_EQ(scratch.Read("root/dest/keep.txt"), "k");
            }
        } else if (row.sourceIsFolder && std::string(row.type) == "Move") {
            EXPECT_EQ(scratch.Read("root/dest/inner.txt"), "inner"); // merged
            EXPECT_EQ(scratch.Read("root/dest/keep.txt"), "k");
        } else {
            // Only a folder copied onto a folder gets here, since the folder onto file rows
            // stopped at their status. The copy keeps its own name one level down, where a move
            // gives dest/inner.txt.
            EXPECT_EQ(scratch.Read("root/dest/src/inner.txt"), "inner"); // copied inside
        }
    }
}

TEST_F(Mutations, CopyNames) {
    temp.MakeFile("root/a.txt", "a");
    temp.MakeFile("root/d/.profile", "p");
    // Source and destination are the same taken name, so the first free number is used: 1, then 2
    // because 1 now exists, then 4 once 3 is put there by hand.
    ObjectInfo item = One("Copy", "/a.txt", "/a.txt", false);
    EXPECT_EQ(item.GetPath(), "/a copy (1).txt");
    EXPECT_EQ(item.GetStatus(), "OK");
    EXPECT_EQ(item.GetSize(), "1");
    item = One("Copy", "/a.txt", "/a.txt", false);
    EXPECT_EQ(item.GetPath(), "/a copy (2).txt");
    temp.MakeFile("root/a copy (3).txt");
    item = One("Copy", "/a.txt", "/a.txt", false);
    EXPECT_EQ(item.GetPath(), "/a copy (4).txt");
    // A name that is all extension gets its free name beside it.
    item = One("Copy", "/d/.profile", "/d/.profile", false);
    EXPECT_EQ(item.GetPath(), "/d/ copy (1).profile");
    // Directly below the root, the free name of the root itself is outside.
    item = One("Move", "/a.txt", "", false);
    EXPECT_EQ(item.GetStatus(), "DestinationOutsideAllowedDirectory");
    // Move onto itself: a copy name without overwrite, nothing with it.
    item = One("Move", "/a.txt", "/a.txt", true);
    EXPECT_EQ(item.GetStatus(), "OK");
    EXPECT_EQ(temp.Read("root/a.txt"), "a");
}

TEST_F(Mutations, FolderIntoItsOwnSubfolder) {
    temp.MakeFile("root/f/sub/x.txt");
    // The destination lies below the source, and Move and Copy report this with different
    // statuses. The copy can use the same tree because the failed move leaves it whole.
    EXPECT_EQ(One("Move", "/f", "/f/sub/inner", false).GetStatus(), "FailedToRenameDirectory");
    EXPECT_EQ(One("Copy", "/f", "/f/sub/inner", false).GetStatus(), "FailedToCopyFile");
    EXPECT_TRUE(temp.Has("root/f/sub/x.txt"));
    EXPECT_FALSE(temp.Has("root/f/sub/inner"));
}

TEST_F(Mutations, EscapesAreRefusedPerItem) {
    temp.MakeFile("root/in.txt", "in");
    temp.MakeFile("root/in2.txt", "in");
    temp.MakeFile("outside.txt", "secret");
    // The good third item has to succeed next to two refusals. "..\planted" lacks a leading slash
    // but is still taken from the root, so it would land beside root, where the check below looks.
    const auto items = Serve(R"({"requestType": "Copy", "paths": [
        {"path": "/../outside.txt", "destinationPath": "/stolen"},
        {"path": "/in.txt", "destinationPath": "..\\planted"},
        {"path": "/in2.txt", "destinationPath": "/copied"}]})");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].GetStatus(), "OutsideAllowedDirectory");
    EXPECT_EQ(items[1].GetStatus(), "DestinationOutsideAllowedDirectory");
    EXPECT_EQ(items[2].GetStatus(), "OK");
    EXPECT_FALSE(temp.Has("planted"));
    EXPECT_FALSE(temp.Has("root/stolen"));
}

} // namespace
} // namespace tesra
