/*
 * Checks how a path is split into folder, name, stem and extension, and how a free copy name is
 * built by putting a number before the extension. The split works on the text alone, while the
 * copy name depends on what exists in the folder.
 */
#include "files/PathNames.h"
#include "files/CopyName.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

// The extension starts at the last dot, but "." and ".." have none. A trailing slash counts as a
// last element named ".".
TEST(PathNames, SplitTheLastElement) {
    const struct {
        std::string path;
        std::string name;
        std::string stem;
        std::string extension;
        std::string parent;
    } cases[] = {
        {"/a/b.txt", "b.txt", "b", ".txt", "/a"},
        {"/a/archive.tar.gz", "archive.tar.gz", "archive.tar", ".gz", "/a"},
        {"/a/.profile", ".profile", "", ".profile", "/a"},
        {"/a/noext", "noext", "noext", "", "/a"},
        {"/a/b/", ".", ".", "", "/a/b"},
        {"/a/..", "..", "..", "", "/a"},
        {"/a", "a", "a", "", "/"},
        {"a", "a", "a", "", ""},
        {"C:\\x\\y.z", "y.z", "y", ".z", "C:/x"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(GetStem(c.path), c.stem) << c.path;
        EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(GetParentPath(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(GetPathWithoutExtension("/a/archive.tar.gz"), "/a/archive.tar");
    // The stem of ".profile" is empty, so only its folder remains.
    EXPECT_EQ(GetPathWithoutExtension("/a/.profile"), "/a");
    EXPECT_EQ(GetPathWithoutExtension("/x"), "/x");
}

TEST(UniqueCopyName, TakesTheFirstFreeNumberInTheSameFolder) {
    test::TempFolder temp;
    const std::string folder = temp.Path();
    temp.MakeFile("a.txt");
    EXPECT_EQ(UniqueCopyName(folder + "/a.txt"), folder + "/a copy (1).txt");

    temp.MakeFile("a copy (1).txt");
    temp.MakeFolder("a copy (2).txt");
    // A folder takes a number just as a file does.
    EXPECT_EQ(UniqueCopyName(folder + "/a.txt"), folder + "/a copy (3).txt");

    temp.MakeFolder("Photos");
    EXPECT_EQ(UniqueCopyName(folder + "/Photos"), folder + "/Photos copy (1)");
    // This name is not in use, and it still gets a number: the given name itself is not tested for
    // being free.
    EXPECT_EQ(UniqueCopyName(folder + "/.profile"), folder + "/ copy (1).profile");
    EXPECT_EQ(UniqueCopyName(folder + "/archive.tar.gz"), folder + "/archive.tar copy (1).gz");

    // A dangling link holds its name too.
    temp.MakeLink("b copy (1)", temp.Path("nowhere"));
    EXPECT_EQ(UniqueCopyName(folder + "/b"), folder + "/b copy (2)");
}

} // namespace
} // namespace tesra
