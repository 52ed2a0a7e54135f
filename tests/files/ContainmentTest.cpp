/*
 * Checks the path rules that hold storage access to a root, first on text alone and then against
 * real links on disk. Resolving needs an object that exists and yields its path with links
 * followed, whereas a destination may still be missing and is judged by where it would be created.
 * The fixture builds a new root for each test, with links that lead inside, outside and nowhere.
 */
#include "files/StoragePath.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

using test::TempFolder;

// A folder counts as inside itself, "." and ".." are worked out in the text, and a backslash
// separates like a slash. "/data2" begins with the text "/data" but its first element differs, so
// it is outside; "/data/..x" is inside because "..x" is an ordinary name. Letter case matters, and
// a relative path does not match an absolute folder.
TEST(IsInside, ComparesElementsNotTextPrefixes) {
    const struct {
        std::string path;
        std::string folder;
        bool inside;
    } cases[] = {
        {"/data", "/data", true},      {"/data/x", "/data", true},
        {"/data/x/y", "/data/", true}, {"/data", "/data/.", true},
        {"/data/.", "/data", true},    {"/data2", "/data", false},
        {"/dat", "/data", false},      {"/", "/data", false},
        {"/x", "/data", false},        {"/data/../etc", "/data", false},
        {"/data\\x", "/data", true},   {"/Data/x", "/data", false},
        {"/data/x", "/", true},        {"/", "/", true},
        {"data/x", "data", true},      {"datax", "data", false},
        {"data", "/data", false},      {"/data", "data", false},
        {"/data/..x", "/data", true},  {"/data/x/..", "/data", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

// The outside objects are siblings of the root, so "/../outside.txt" reaches a real file and a
// refusal cannot be explained by the file being absent.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("root");
        temp.MakeFile("root/inside.txt", "in");
        temp.MakeFolder("root/folder");
        temp.MakeFile("outside.txt", "secret");
        temp.MakeFolder("outside");
        temp.MakeLink("root/to-outside", temp.Path("outside"));
        temp.MakeLink("root/to-outside-file", temp.Path("outside.txt"));
        temp.MakeLink("root/to-inside", temp.Path("root/folder"));
        temp.MakeLink("root/dangling", temp.Path("nothing"));
    }

    StatusCode Resolve(const std::string& storagePath, std::string& out) const {
        return ResolveJoinedPath(root, root, storagePath, out);
    }

    TempFolder temp;
    std::string root;
};

TEST_F(Resolution, ResolvesObjectsInsideTheRoot) {
    std::string out;
    EXPECT_EQ(Resolve("/inside.txt", out), StatusCode::OK);
    EXPECT_EQ(out, root + "/inside.txt");
    EXPECT_EQ(Resolve("/", out), StatusCode::OK);
    EXPECT_EQ(out, root);
    EXPECT_EQ(Resolve("/folder/.", out), StatusCode::OK);
    EXPECT_EQ(out, root + "/folder");
    // A link is accepted when its target lies within the root, and the result names the target,
    // not the link.
    EXPECT_EQ(Resolve("/to-inside", out), StatusCode::OK);
    EXPECT_EQ(out, root + "/folder");
}

TEST_F(Resolution, RefusesWhatLiesOutside) {
    // An existing object outside gives OutsideAllowedDirectory, but a missing one gives
    // InvalidPath even when its path leads outside, as "/../nothing" does. The length 13 covers
    // the 11 bytes of "/inside.txt", the zero byte and the "x"; cut at the zero byte, the path
    // would name an existing file and resolve.
    const struct {
        std::string storagePath;
        StatusCode status;
    } cases[] = {
        {"/missing", StatusCode::InvalidPath},
        {"/../outside.txt", StatusCode::OutsideAllowedDirectory},
        {"/../nothing", StatusCode::InvalidPath},
        {"..\\outside.txt", StatusCode::OutsideAllowedDirectory},
        {"/folder/..\\..\\outside", StatusCode::OutsideAllowedDirectory},
        {"/to-outside", StatusCode::OutsideAllowedDirectory},
        {"/to-outside/", StatusCode::OutsideAllowedDirectory},
        {"/to-outside-file", StatusCode::OutsideAllowedDirectory},
        {"/dangling", StatusCode::InvalidPath},
        {"/bad\xC3(", StatusCode::InvalidPath},
        {std::string("/inside.txt\0x", 13), StatusCode::InvalidPath},
    };
    for (const auto& c : cases) {
        // Starting from a stale value shows that a refusal clears the output, so no earlier path
        // can be mistaken for the result.
        std::string out = "stale";
        EXPECT_EQ(Resolve(c.storagePath, out), c.status) << c.storagePath;
        EXPECT_EQ(out, "") << c.storagePath;
    }
}

TEST_F(Resolution, WorksForARootReachedThroughALink) {
    // The resolved object starts with the real root and not with the link's path, so the root has
    // to be resolved as well before the two are compared.
    const std::string linkedRoot = temp.MakeLink("linked-root", root);
    std::string out;
    EXPECT_EQ(ResolveJoinedPath(linkedRoot, linkedRoot, "/inside.txt", out), StatusCode::OK);
    EXPECT_EQ(out, root + "/inside.txt");
    EXPECT_EQ(ResolveJoinedPath(linkedRoot, linkedRoot, "/to-outside", out),
              StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(CanonicalRoot(linkedRoot), root);
}

TEST_F(Resolution, CanonicalPathNeedsAnExistingObject) {
    std::string out;
    EXPECT_TRUE(CanonicalPath(root + "/folder/../inside.txt", out));
    EXPECT_EQ(out, root + "/inside.txt");
    // Spaces around the path and the slash at its end are dropped, and the link is still followed.
    EXPECT_TRUE(CanonicalPath("  " + root + "/to-inside/  ", out));
    EXPECT_EQ(out, root + "/folder");
    EXPECT_FALSE(CanonicalPath(root + "/missing", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(CanonicalPath("", out));
    EXPECT_FALSE(CanonicalPath("\xFF", out));
}

// For "to-outside/new" the deepest existing part is the link, and it leads outside, so the new
// name is refused. A dangling link is refused too, although its own entry lies in the root,
// because writing through it would create the object wherever it points.
TEST_F(Resolution, DestinationsAreCheckedThroughTheirNearestExistingAncestor) {
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {root + "/new", true},
        {root + "/new/deeper/still", true},
        {root + "/folder/new", true},
        {root + "/to-inside/new", true},
        {root + "/inside.txt", true},
        {root + "/to-outside/new", false},
        {root + "/to-outside", false},
        {root + "/to-outside-file", false},
        {root + "/dangling", false},
        {root + "/dangling/new", false},
        {temp.Path("outside/new"), false},
        {root + "/../outside/new", false},
        {root + "/bad\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDestinationInside(c.path, root), c.inside) << c.path;
    }
}

} // namespace
} // namespace tesra
