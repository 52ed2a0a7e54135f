/*
 * Checks queries about a single path: the kind of object, its size and modification time, and the
 * space on its volume. The kind queries answer false for a path that is empty or malformed, while
 * size and space report a status and write their results through references. A failed size or
 * space query sets its results to zero, so an old value is not taken for a new one.
 */
#include "files/FileQueries.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

using test::TempFolder;

// Exists, IsFile and IsDirectory judge what a link leads to, IsPresent and IsSymbolicLink the
// entry itself. The dangling link separates them: Exists is false while IsPresent is true, so a
// false Exists does not mean that the name is free.
TEST(FileQueries, TellKindsWithLinksFollowed) {
    TempFolder temp;
    const std::string file = temp.MakeFile("f.txt", "x");
    const std::string folder = temp.MakeFolder("d");
    const std::string fileLink = temp.MakeLink("lf", file);
    const std::string folderLink = temp.MakeLink("ld", folder);
    const std::string dangling = temp.MakeLink("dangling", temp.Path("nothing"));
    const struct {
        std::string path;
        bool exists, isFile, isDirectory, present, isLink;
    } cases[] = {
        {file, true, true, false, true, false},
        {folder, true, false, true, true, false},
        {fileLink, true, true, false, true, true},
        {folderLink, true, false, true, true, true},
        {dangling, false, false, false, true, true},
        {temp.Path("missing"), false, false, false, false, false},
        {"", false, false, false, false, false},
        {file + "\xFF", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exists(c.path), c.exists) << c.path;
        EXPECT_EQ(IsFile(c.path), c.isFile) << c.path;
        EXPECT_EQ(IsDirectory(c.path), c.isDirectory) << c.path;
        EXPECT_EQ(IsPresent(c.path), c.present) << c.path;
        EXPECT_EQ(IsSymbolicLink(c.path), c.isLink) << c.path;
    }
}

TEST(FileQueries, FileSize) {
    TempFolder temp;
    // Starting at 99 proves that the 0 for the empty file was written by the call.
    uint64_t size = 99;
    EXPECT_EQ(GetFileSize(temp.MakeFile("empty"), size), StatusCode::OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GetFileSize(temp.MakeFile("five", "12345"), size), StatusCode::OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(GetFileSize(temp.MakeFolder("d"), size), StatusCode::NotAFile);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GetFileSize(temp.Path("missing"), size), StatusCode::ObjectDoesNotExist);
    EXPECT_EQ(GetFileSize("", size), StatusCode::InvalidPath);
}

TEST(FileQueries, SpaceOfTheVolume) {
    TempFolder temp;
    uint64_t capacity = 0;
    uint64_t free = 0;
    ASSERT_EQ(GetSpaceInfo(temp.Path(), capacity, free), StatusCode::OK);
    EXPECT_GT(capacity, 0u);
    // Free space can change at any moment, so only its relation to the capacity is checked, not a
    // value.
    EXPECT_LE(free, capacity);
    EXPECT_EQ(GetSpaceInfo(temp.Path("missing"), capacity, free), StatusCode::FailedToGetSpaceInfo);
    EXPECT_EQ(capacity, 0u);
    EXPECT_EQ(free, 0u);
}

TEST(FileQueries, LastModifiedInWholeSeconds) {
    TempFolder temp;
    const std::string file = temp.MakeFile("f");
    // Setting the time first makes the expected value independent of the clock. Setting is for
    // files alone, and a folder is refused below with NotAFile.
    ASSERT_EQ(SetLastModified(file, 1577836800), StatusCode::OK);
    uint64_t seconds = 0;
    ASSERT_TRUE(GetLastModified(file, seconds));
    EXPECT_EQ(seconds, 1577836800u);
    EXPECT_EQ(SetLastModified(temp.MakeFolder("d"), 0), StatusCode::NotAFile);
    EXPECT_EQ(SetLastModified(temp.Path("missing"), 0), StatusCode::ObjectDoesNotExist);
    EXPECT_EQ(SetLastModified("", 0), StatusCode::InvalidPath);
    EXPECT_FALSE(GetLastModified(temp.Path("missing"), seconds));
}

} // namespace
} // namespace tesra
