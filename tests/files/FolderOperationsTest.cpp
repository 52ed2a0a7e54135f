/*
 * Checks that folders are created with their missing ancestors and that whole trees are removed.
 * Both can be repeated: creating a folder that exists and removing an object that is gone succeed.
 * Links are treated differently by the two: a link to a folder passes as that folder when
 * creating, while removal takes only the link and leaves its target.
 */
#include "files/FolderOperations.h"

#include "files/FileQueries.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace tesra {
namespace {

using test::TempFolder;

TEST(EnsureFolder, CreatesMissingAncestorsAndAcceptsAnExistingFolder) {
    TempFolder temp;
    EXPECT_EQ(EnsureFolder(temp.Path("a/b/c")), StatusCode::OK);
    EXPECT_TRUE(IsDirectory(temp.Path("a/b/c")));
    EXPECT_EQ(EnsureFolder(temp.Path("a/b")), StatusCode::OK);
    EXPECT_EQ(EnsureFolder(temp.MakeLink("link", temp.Path("a"))), StatusCode::OK);
}

TEST(EnsureFolder, FailsWhereAFolderCannotBe) {
    TempFolder temp;
    temp.MakeFile("file", "keep");
    // A file under the wanted name is reported as a different object, but a file in the middle of
    // the path gives the general failure. Neither call may harm the file.
    EXPECT_EQ(EnsureFolder(temp.Path("file")), StatusCode::DifferentObjectWithTheSameNameExists);
    EXPECT_EQ(EnsureFolder(temp.Path("file/sub")), StatusCode::FailedToCreateDirectory);
    EXPECT_EQ(temp.Read("file"), "keep");
    // Creating the folder through this link would make it at the link's target, so the call must
    // fail and "nowhere" must stay absent.
    temp.MakeLink("dangling", temp.Path("nowhere"));
    EXPECT_EQ(EnsureFolder(temp.Path("dangling")), StatusCode::FailedToCreateDirectory);
    EXPECT_FALSE(temp.Has("nowhere"));
    EXPECT_EQ(EnsureFolder(""), StatusCode::InvalidPath);
    EXPECT_EQ(EnsureFolder(temp.Path("bad\xC0\x80")), StatusCode::InvalidPath);
}

// A storage folder made for the user is the user's alone, whatever the
// umask; one that exists keeps its mode.
TEST(EnsurePrivateFolder, MakesFoldersOnlyTheirOwnerEnters) {
    TempFolder temp;
    // Under a umask of 022 a folder requested with mode 0777 would get 0755, so the 0700 expected
    // below has to come from the function. The umask belongs to the whole process, so the old one
    // is put back before the checks.
    const mode_t umask = ::umask(022);
    EXPECT_EQ(EnsurePrivateFolder(temp.Path("Brumet/Storage")), StatusCode::OK);
    const std::string existing = temp.MakeFolder("existing");
    ::chmod(existing.c_str(), 0755);
    EXPECT_EQ(EnsurePrivateFolder(existing), StatusCode::OK);
    ::umask(umask);
    const auto mode = [&](const std::string& relative) {
        // The mask keeps the permission and special bits and drops the file type. A failed stat
        // gives 0, which matches none of the expected modes.
        struct stat info {};
        return ::stat(temp.Path(relative).c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // The parent created on the way is as private as the folder asked for.
    EXPECT_EQ(mode("Brumet"), 0700u);
    EXPECT_EQ(mode("Brumet/Storage"), 0700u);
    EXPECT_EQ(mode("existing"), 0755u);
    EXPECT_EQ(EnsurePrivateFolder(temp.MakeFile("file")),
              StatusCode::DifferentObjectWithTheSameNameExists);
}

TEST(RemoveObject, RemovesFilesTreesAndLinksButNotLinkTargets) {
    TempFolder temp;
    temp.MakeFile("tree/a/b.txt", "x");
    temp.MakeFile("tree/c.txt", "y");
    temp.MakeFile("target/keep.txt", "keep");
    // The link sits inside the tree, so a removal that descended through it would delete keep.txt.
    temp.MakeLink("tree/link", temp.Path("target"));
    EXPECT_EQ(RemoveObject(temp.Path("tree")), StatusCode::OK);
    EXPECT_FALSE(temp.Has("tree"));
    EXPECT_EQ(temp.Read("target/keep.txt"), "keep");

    temp.MakeLink("dangling", temp.Path("nowhere"));
    EXPECT_EQ(RemoveObject(temp.Path("dangling")), StatusCode::OK);
    EXPECT_FALSE(temp.Has("dangling"));

    EXPECT_EQ(RemoveObject(temp.Path("missing")), StatusCode::OK);
    EXPECT_EQ(RemoveObject(""), StatusCode::InvalidPath);
}

// Deeper than one descends (256 levels): the rest is lifted up and taken
// apart from there, not left half-removed.
TEST(RemoveObject, RemovesATreeOfAnyDepth) {
    TempFolder temp;
    std::string deep = "tree";
    // This makes 700 levels below "tree", well past two descents of 256. Seven are "/branch" and
    // 693 are "/d", so the path adds only 49 + 1386 = 1435 bytes and stays below the Linux limit
    // of 4096.
    for (int i = 0; i < 700; ++i)
        deep += i % 100 == 0 ? "/branch" : "/d";
    temp.MakeFile(deep + "/bottom.txt", "bottom");
    temp.MakeFile("tree/top.txt", "top");
    EXPECT_EQ(RemoveObject(temp.Path("tree")), StatusCode::OK);
    EXPECT_FALSE(temp.Has("tree"));
    // The temporary folder itself must be empty, since parts lifted out of the tree could
    // otherwise be left beside it unnoticed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()),
                            std::filesystem::directory_iterator()),
              0);
}

} // namespace
} // namespace tesra
