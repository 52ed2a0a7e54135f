/*
 * Runs remove, copy, move and create-folder requests on a real folder tree and checks both the
 * returned status and what is left on disk. The fixture builds a root two levels down, plants
 * objects beside and above it, adds two links in the root that lead out, and then records
 * everything outside. Tests turn storage paths into full paths, call the functions, and in several
 * cases take the record again to compare. That record has to be taken after the last deliberate
 * change outside the root, or the comparison fails.
 */
#include "files/GuardedOperations.h"

#include "files/FileQueries.h"
#include "files/StoragePath.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace tesra {
namespace {

using test::TempFolder;

// Storage paths that climb out of the root in the forms a hostile client
// would try; each lands on an existing object named "x" outside.
const char* const kEscapes[] = {"..\\..\\x", "/..\\x",          "a\\..\\..\\x", "/../x",
                                "../x",      "/folder/../../x", "\\..\\x"};

// The root is a/root, so a path with one step up meets a/x and a path with two steps up meets x.
// Both files exist, which means a refusal cannot be mistaken for a missing target.
class GuardedOperations : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("a/root");
        temp.MakeFile("a/root/in.txt", "in");
        temp.MakeFile("a/root/folder/f.txt", "f");
        temp.MakeFile("x", "secret one level up");
        temp.MakeFile("a/x", "secret beside the root");
        temp.MakeFile("outside/keep.txt", "keep");
        temp.MakeLink("a/root/out", temp.Path("outside"));
        temp.MakeLink("a/root/out.txt", temp.Path("x"));
        before = OutsideRoot();
    }

    // The result is not confined to the root: "/../x" gives a path to a/x. The escape tests depend
    // on this to hand outside paths to the functions.
    std::string InRoot(const std::string& storagePath) const { return JoinPath(root, storagePath); }

    // Every object outside the root with its content, to show nothing changed.
    std::map<std::string, std::string> OutsideRoot() const {
        std::map<std::string, std::string> objects;
        // The default iterator does not descend into folder links, so a link outside the root is
        // recorded as one entry and the tree behind it is not walked a second time.
        for (auto it = fs::recursive_directory_iterator(temp.Path());
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string path = it->path().string();
            if (path.rfind(root, 0) == 0) {
                // Paths below the root begin with the same text and would be skipped anyway; not
                // descending spares the walk.
                it.disable_recursion_pending();
                continue;
            }
            objects[path] = it->is_regular_file() ? test::ReadWholeFile(path) : "<folder>";
        }
        return objects;
    }

    void ExpectOutsideUntouched() const { EXPECT_EQ(OutsideRoot(), before); }

    TempFolder temp;
    std::string root;
    // Maps full path to content, so an added, a removed and an altered object each make the
    // comparison fail.
    std::map<std::string, std::string> before;
    OperationJournal none;
};

TEST_F(GuardedOperations, EscapesThroughDotsAndBackslashesTouchNothingOutside) {
    for (const char* escape : kEscapes) {
        const std::string outside = InRoot(escape);
        // Stops the test if a path does not really leave the root, since the checks below would
        // then prove nothing.
        ASSERT_FALSE(IsInside(outside, root)) << escape;
        EXPECT_EQ(RemoveInRoot(root, outside), StatusCode::OutsideAllowedDirectory) << escape;
        EXPECT_EQ(CopyInRoot(none, root, outside, InRoot("/stolen"), true),
                  StatusCode::OutsideAllowedDirectory)
            << escape;
        EXPECT_EQ(MoveInRoot(none, root, outside, InRoot("/stolen"), true),
                  StatusCode::OutsideAllowedDirectory)
            << escape;
        // The status tells which side was refused: a bad source gives OutsideAllowedDirectory, a
        // bad destination the Destination form.
        EXPECT_EQ(CopyInRoot(none, root, InRoot("/in.txt"), outside, true),
                  StatusCode::DestinationOutsideAllowedDirectory)
            << escape;
        EXPECT_EQ(MoveInRoot(none, root, InRoot("/in.txt"), outside, true),
                  StatusCode::DestinationOutsideAllowedDirectory)
            << escape;
        // With "/../x" this asks for a/x/../made, which reduces to a/made. The next request asks
        // for a/x-made. Both are free names, so only the location can be the reason to refuse.
        EXPECT_EQ(CreateFolderInRoot(root, InRoot(std::string(escape) + "/../made")),
                  StatusCode::OutsideAllowedDirectory)
            << escape;
        EXPECT_EQ(CreateFolderInRoot(root, InRoot(std::string(escape) + "-made")),
                  StatusCode::OutsideAllowedDirectory)
            << escape;
    }
    EXPECT_FALSE(temp.Has("a/root/stolen"));
    EXPECT_EQ(temp.Read("a/root/in.txt"), "in");
    ExpectOutsideUntouched();
}

// As text these paths stay below the root; they leave it only once a link is followed, so
// comparing path prefixes would not be enough.
TEST_F(GuardedOperations, LinksInsideTheRootThatLeadOutAreRefused) {
    EXPECT_EQ(RemoveInRoot(root, InRoot("/out/keep.txt")), StatusCode::OutsideAllowedDirectory);
    // The link itself is refused as well, not just objects behind it.
    EXPECT_EQ(RemoveInRoot(root, InRoot("/out")), StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(RemoveInRoot(root, InRoot("/out.txt")), StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(CopyInRoot(none, root, InRoot("/out"), InRoot("/copy"), false),
              StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(MoveInRoot(none, root, InRoot("/out.txt"), InRoot("/moved"), false),
              StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(CreateFolderInRoot(root, InRoot("/out/made")), StatusCode::OutsideAllowedDirectory);
    // None of a, b and c exists, so the refusal has to come from /out, the part of the path that
    // does.
    EXPECT_EQ(CreateFolderInRoot(root, InRoot("/out/a/b/c")), StatusCode::OutsideAllowedDirectory);
    // Covers the linked folder itself, a free name behind it, a name whose parent is missing too,
    // and a link to a file.
    for (const char* destination : {"/out", "/out/in.txt", "/out/new/deeper", "/out.txt"}) {
        EXPECT_EQ(CopyInRoot(none, root, InRoot("/in.txt"), InRoot(destination), true),
                  StatusCode::DestinationOutsideAllowedDirectory)
            << destination;
        EXPECT_EQ(MoveInRoot(none, root, InRoot("/folder"), InRoot(destination), true),
                  StatusCode::DestinationOutsideAllowedDirectory)
            << destination;
    }
    EXPECT_EQ(temp.Read("a/root/in.txt"), "in");
    EXPECT_EQ(temp.Read("a/root/folder/f.txt"), "f");
    ExpectOutsideUntouched();
}

// Each spelling reduces to the root: "/folder/.." goes down and back, "/x/.." does so through a
// name that does not exist, and a lone backslash counts as a separator.
TEST_F(GuardedOperations, RootItselfCannotBeRemoved) {
    for (const char* storagePath : {"/", "/.", "", "/folder/..", "/x/..", "\\", "/./."}) {
        EXPECT_EQ(RemoveInRoot(root, InRoot(storagePath)), StatusCode::CannotRemoveRootDirectory)
            << storagePath;
    }
    EXPECT_EQ(temp.Read("a/root/in.txt"), "in");
}

TEST_F(GuardedOperations, InvalidTextGivesAStatus) {
    // The name ends after two bytes of a three-byte UTF-8 sequence.
    const std::string bad = InRoot("/bad\xE2\x82");
    // The length 9 covers seven characters, the zero byte and "z". Without it the string would end
    // at the zero and name the valid /in.txt, which is also what a C call would see; the final
    // read shows that the file survived.
    const std::string zero = InRoot(std::string("/in.txt\0z", 9));
    for (const std::string& path : {bad, zero}) {
        EXPECT_NE(RemoveInRoot(root, path), StatusCode::OK);
        EXPECT_NE(CopyInRoot(none, root, path, InRoot("/c"), false), StatusCode::OK);
        EXPECT_NE(CopyInRoot(none, root, InRoot("/in.txt"), path, false), StatusCode::OK);
        EXPECT_NE(MoveInRoot(none, root, path, InRoot("/m"), false), StatusCode::OK);
        EXPECT_NE(MoveInRoot(none, root, InRoot("/in.txt"), path, false), StatusCode::OK);
        EXPECT_NE(CreateFolderInRoot(root, path), StatusCode::OK);
    }
    EXPECT_EQ(temp.Read("a/root/in.txt"), "in");
}

// The steps build on each other: /new must exist before the copy and the move put objects in it,
// and the removal then has to take a folder that is not empty.
TEST_F(GuardedOperations, WorkInsideTheRoot) {
    EXPECT_EQ(CreateFolderInRoot(root, InRoot("/new/deeper")), StatusCode::OK);
    EXPECT_TRUE(IsDirectory(root + "/new/deeper"));
    EXPECT_EQ(CopyInRoot(none, root, InRoot("/in.txt"), InRoot("/new/copy.txt"), false),
              StatusCode::OK);
    EXPECT_EQ(temp.Read("a/root/new/copy.txt"), "in");
    EXPECT_EQ(MoveInRoot(none, root, InRoot("/folder"), InRoot("/new/moved"), false),
              StatusCode::OK);
    EXPECT_EQ(temp.Read("a/root/new/moved/f.txt"), "f");
    EXPECT_EQ(RemoveInRoot(root, InRoot("/new")), StatusCode::OK);
    EXPECT_FALSE(temp.Has("a/root/new"));
    EXPECT_EQ(RemoveInRoot(root, InRoot("/missing")), StatusCode::InvalidPath);
    ExpectOutsideUntouched();
}

TEST_F(GuardedOperations, WorkForARootReachedThroughALink) {
    const std::string linked = temp.MakeLink("linked", root);
    // The link just made lies outside the root, so the record is taken again; the one from SetUp
    // lacks it.
    before = OutsideRoot();
    EXPECT_EQ(CreateFolderInRoot(linked, JoinPath(linked, "/made")), StatusCode::OK);
    EXPECT_EQ(CopyInRoot(none, linked, JoinPath(linked, "/in.txt"), JoinPath(linked, "/made/c.txt"),
                         false),
              StatusCode::OK);
    EXPECT_EQ(MoveInRoot(none, linked, JoinPath(linked, "/made/c.txt"), JoinPath(linked, "/m.txt"),
                         false),
              StatusCode::OK);
    EXPECT_EQ(temp.Read("a/root/m.txt"), "in");
    EXPECT_EQ(RemoveInRoot(linked, JoinPath(linked, "/made")), StatusCode::OK);
    // The root is recognised through the link too, not only under its real path.
    EXPECT_EQ(RemoveInRoot(linked, JoinPath(linked, "/.")), StatusCode::CannotRemoveRootDirectory);
    EXPECT_EQ(CopyInRoot(none, linked, JoinPath(linked, "/in.txt"), JoinPath(linked, "/out/in.txt"),
                         false),
              StatusCode::DestinationOutsideAllowedDirectory);
    ExpectOutsideUntouched();
}

} // namespace
} // namespace tesra
