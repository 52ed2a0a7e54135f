/*
 * Checks the exact JSON text an item writes and the two ways of filling one, from JSON and from
 * disk. A new item starts with defaults; a successful JSON read replaces them even where a member
 * is missing, while a failed parse leaves them. FillObjectInfo returns a status, stores the same
 * one in the item for the failures checked here, and gives the path relative to the root it is
 * passed.
 */
#include "files/ObjectInfo.h"

#include "files/FileQueries.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tesra {
namespace {

using test::TempFolder;

TEST(ObjectInfo, WritesTenStringMembersInOrder) {
    ObjectInfo info;
    info.SetName("a.jpg");
    info.SetPath("/Photos/a.jpg");
    info.SetIsFile("1");
    info.SetSize("12");
    info.SetLastModified(1577836800);
    info.SetStatus(StatusCode::OK);
    // Spacing and order count as well as values. Numbers are written as strings, absolutePath
    // repeats the path, and members not set above show their defaults, such as overwrite "0".
    EXPECT_EQ(info.ToJsonString(), "{\n"
                                   "    \"name\": \"a.jpg\",\n"
                                   "    \"path\": \"/Photos/a.jpg\",\n"
                                   "    \"isFile\": \"1\",\n"
                                   "    \"size\": \"12\",\n"
                                   "    \"lastModified\": \"1577836800\",\n"
                                   "    \"hash\": \"\",\n"
                                   "    \"overwrite\": \"0\",\n"
                                   "    \"status\": \"OK\",\n"
                                   "    \"destinationPath\": \"\",\n"
                                   "    \"absolutePath\": \"/Photos/a.jpg\"\n"
                                   "}");
    EXPECT_EQ(ObjectInfo().GetStatus(), "InvalidPath");
}

// Numbers and strings both give text, while a boolean or a missing member gives an empty one. A
// time is read from its leading digits: "12x" gives 12 and "x" gives 0. The wrapped value for "
// -5" is 2^64 - 5.
TEST(ObjectInfo, ReadsItemsWithTheTextRule) {
    const struct {
        std::string json;
        std::string overwrite;
        uint64_t lastModified;
        std::string status;
    } cases[] = {
        {R"({"overwrite": 1, "lastModified": "12x", "status": "OK"})", "1", 12, "OK"},
        {R"({"overwrite": "1", "lastModified": "x"})", "1", 0, ""},
        {R"({"overwrite": true, "lastModified": 99})", "", 99, ""},
        // Signed conversion into the unsigned field: a negative time wraps,
        // and the wrapped text is out of the signed range when read again.
        {R"({"lastModified": " -5"})", "", 18446744073709551611u, ""},
        {R"({"lastModified": "18446744073709551611"})", "", 0, ""},
        {R"({"lastModified": "9223372036854775807"})", "", 9223372036854775807u, ""},
        {R"({})", "", 0, ""},
    };
    for (const auto& c : cases) {
        ObjectInfo info;
        ASSERT_TRUE(info.FromJsonString(c.json));
        EXPECT_EQ(info.GetOverwrite(), c.overwrite) << c.json;
        EXPECT_EQ(info.GetLastModified(), c.lastModified) << c.json;
        EXPECT_EQ(info.GetStatus(), c.status) << c.json;
        EXPECT_EQ(info.GetIsFile(), "") << c.json;
    }
    ObjectInfo untouched;
    EXPECT_FALSE(untouched.FromJsonString("{"));
    EXPECT_EQ(untouched.GetStatus(), "InvalidPath");
}

TEST(FillObjectInfo, DescribesFilesAndFoldersRelativeToTheRoot) {
    TempFolder temp;
    const std::string root = temp.MakeFolder("root");
    temp.MakeFile("root/Photos/2019/a.jpg", "12345");
    temp.MakeFile("root/empty.txt");
    // Set after the file is written, because writing changes the time.
    SetLastModified(root + "/Photos/2019/a.jpg", 1577836800);

    ObjectInfo file;
    ASSERT_EQ(FillObjectInfo(root + "/Photos/2019/a.jpg", root, file), StatusCode::OK);
    EXPECT_EQ(file.GetName(), "a.jpg");
    EXPECT_EQ(file.GetPath(), "/Photos/2019/a.jpg");
    EXPECT_EQ(file.GetIsFile(), "1");
    EXPECT_EQ(file.GetSize(), "5");
    EXPECT_EQ(file.GetLastModified(), 1577836800u);
    EXPECT_EQ(file.GetStatus(), "OK");

    ObjectInfo empty;
    ASSERT_EQ(FillObjectInfo(root + "/empty.txt", root, empty), StatusCode::OK);
    // An empty file has the size "0" and a folder an empty text, which keeps the two distinct.
    EXPECT_EQ(empty.GetSize(), "0");

    ObjectInfo folder;
    ASSERT_EQ(FillObjectInfo(root + "/Photos", root, folder), StatusCode::OK);
    EXPECT_EQ(folder.GetIsFile(), "0");
    EXPECT_EQ(folder.GetSize(), "");
    EXPECT_GT(folder.GetLastModified(), 0u);

    ObjectInfo self;
    ASSERT_EQ(FillObjectInfo(root, root, self), StatusCode::OK);
    EXPECT_EQ(self.GetName(), "root");
    EXPECT_EQ(self.GetPath(), "/.");

    const std::string linkedRoot = temp.MakeLink("linked", root);
    ObjectInfo throughLink;
    // The root is named through a link and the folder through the real path. Comparing the two
    // texts would put the folder outside, so the link has to be resolved first.
    ASSERT_EQ(FillObjectInfo(root + "/Photos", linkedRoot, throughLink), StatusCode::OK);
    EXPECT_EQ(throughLink.GetPath(), "/Photos");
}

TEST(FillObjectInfo, ReportsWhatCannotBeDescribed) {
    TempFolder temp;
    // A pipe exists but is neither a regular file nor a folder, which separates UnknownFile from
    // ObjectDoesNotExist.
    ASSERT_EQ(::mkfifo(temp.Path("pipe").c_str(), 0600), 0);
    ObjectInfo info;
    // The same item goes through all three failures, and the hash shows that they do not reset it.
    info.SetHash("kept");
    EXPECT_EQ(FillObjectInfo(temp.Path("missing"), temp.Path(), info),
              StatusCode::ObjectDoesNotExist);
    EXPECT_EQ(info.GetStatus(), "ObjectDoesNotExist");
    EXPECT_EQ(FillObjectInfo(temp.Path("pipe"), temp.Path(), info), StatusCode::UnknownFile);
    EXPECT_EQ(info.GetStatus(), "UnknownFile");
    EXPECT_EQ(FillObjectInfo("", temp.Path(), info), StatusCode::InvalidPath);
    EXPECT_EQ(info.GetHash(), "kept");
}

} // namespace
} // namespace tesra
