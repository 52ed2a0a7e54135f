/*
 * Checks copying from single files up to whole trees, copies confined to a root, and batches of
 * files placed together. Without the overwrite flag an existing file stays as it is, and a copy
 * that fails part way leaves no partial file behind. Copies confined to a root skip source links
 * that lead out of it but refuse a destination that does. A batch separates adding from placing,
 * so its files appear under their names only once it is placed.
 */
#include "files/CopyOperations.h"

#include "files/CopyBatch.h"
#include "files/GuardedOperations.h"

#include "files/FileQueries.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace tesra {
namespace {

using test::TempFolder;

TEST(CopyFileTo, CopiesOntoFreeNamesAndOverwritesOnlyWhenAsked) {
    TempFolder temp;
    const std::string source = temp.MakeFile("a.txt", "new");
    // Copying a file onto itself succeeds even with overwriting off and leaves the content alone;
    // emptying the destination first would destroy the source.
    EXPECT_EQ(CopyFileTo(source, source, false), StatusCode::OK);
    EXPECT_EQ(temp.Read("a.txt"), "new");

    // Neither "deep" nor "deep/er" exists yet, so the copy has to create the missing parents.
    EXPECT_EQ(CopyFileTo(source, temp.Path("deep/er/b.txt"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("deep/er/b.txt"), "new");

    temp.MakeFile("old.txt", "old");
    EXPECT_EQ(CopyFileTo(source, temp.Path("old.txt"), false), StatusCode::FailedToCopyFile);
    EXPECT_EQ(temp.Read("old.txt"), "old");
    EXPECT_EQ(CopyFileTo(source, temp.Path("old.txt"), true), StatusCode::OK);
    EXPECT_EQ(temp.Read("old.txt"), "new");

    temp.MakeFolder("folder");
    // The overwrite flag replaces files only: a folder under the destination name is an error, and
    // the file is not put inside it as CopyObject would do.
    EXPECT_EQ(CopyFileTo(source, temp.Path("folder"), true), StatusCode::FailedToCopyFile);
    EXPECT_EQ(CopyFileTo(temp.Path("missing"), temp.Path("x"), false),
              StatusCode::FailedToCopyFile);
}

// Overwriting replaces the name itself, so the link gives way to a regular file. Opening the
// destination for writing would have followed the link and changed target.txt.
TEST(CopyFileTo, NeverWritesThroughALinkAtTheDestination) {
    TempFolder temp;
    const std::string source = temp.MakeFile("a.txt", "new");
    temp.MakeFile("target.txt", "precious");
    temp.MakeLink("link.txt", temp.Path("target.txt"));
    EXPECT_EQ(CopyFileTo(source, temp.Path("link.txt"), true), StatusCode::OK);
    EXPECT_EQ(temp.Read("target.txt"), "precious");
    EXPECT_FALSE(IsSymbolicLink(temp.Path("link.txt")));
    EXPECT_EQ(temp.Read("link.txt"), "new");
}

// A copy cut short (here by a file size limit, as by a full disk) leaves no
// partial file and the file it would have replaced whole.
TEST(CopyFileTo, ACopyThatFailsLeavesNoPartialFileAndTheOldOneWhole) {
    TempFolder temp;
    const std::string source = temp.MakeFile("big.bin", std::string(256 * 1024, 'b'));
    temp.MakeFile("folder/old.txt", "old");
    // The source holds 256 KiB and the limit is 64 KiB, so writing fails part way. The source must
    // be made before the limit is set, or making it would fail as well.
    const test::FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(CopyFileTo(source, temp.Path("folder/new.bin"), false), StatusCode::FailedToCopyFile);
    EXPECT_EQ(CopyFileTo(source, temp.Path("folder/old.txt"), true), StatusCode::FailedToCopyFile);
    EXPECT_EQ(temp.Read("folder/old.txt"), "old");
    // Counting the entries also catches a leftover under a temporary name, which looking for
    // new.bin alone would miss.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path("folder"))) {
        EXPECT_EQ(entry.path().filename(), "old.txt");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// An existing destination folder takes the source in as a child, giving dest/src/a.txt, while a
// missing one becomes the copy itself, giving fresh/sub/b.txt with no "src" between. Repeating a
// call can therefore give a different layout.
TEST(CopyObject, PutsFilesAndFoldersIntoAnExistingFolderUnderTheirOwnName) {
    TempFolder temp;
    temp.MakeFile("src/a.txt", "a");
    temp.MakeFile("src/sub/b.txt", "b");
    temp.MakeFolder("src/empty");
    temp.MakeFolder("dest");
    EXPECT_EQ(CopyObject(temp.Path("src"), temp.Path("dest"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("dest/src/a.txt"), "a");
    EXPECT_EQ(temp.Read("dest/src/sub/b.txt"), "b");
    EXPECT_TRUE(IsDirectory(temp.Path("dest/src/empty")));

    EXPECT_EQ(CopyObject(temp.Path("src"), temp.Path("fresh"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("fresh/sub/b.txt"), "b");

    temp.MakeFile("dest/a.txt", "old");
    // The flag applies to the file inside the folder, dest/a.txt, and not to the folder that was
    // named as the destination.
    EXPECT_EQ(CopyObject(temp.Path("src/a.txt"), temp.Path("dest"), false),
              StatusCode::FailedToCopyFile);
    EXPECT_EQ(temp.Read("dest/a.txt"), "old");
    EXPECT_EQ(CopyObject(temp.Path("src/a.txt"), temp.Path("dest"), true), StatusCode::OK);
    EXPECT_EQ(temp.Read("dest/a.txt"), "a");

    EXPECT_EQ(CopyObject(temp.Path("missing"), temp.Path("dest"), false),
              StatusCode::ObjectDoesNotExist);
}

// A copy inside its own source would add to the tree while it is being read. Copying src onto
// itself is refused too, since src exists and the copy would land in src/src. The checks at the
// end show that a refusal leaves nothing created.
TEST(CopyObject, RefusesToCopyAFolderIntoItsOwnSubtree) {
    TempFolder temp;
    temp.MakeFile("src/sub/b.txt", "b");
    EXPECT_EQ(CopyObject(temp.Path("src"), temp.Path("src/sub"), false),
              StatusCode::FailedToCopyFile);
    EXPECT_EQ(CopyObject(temp.Path("src"), temp.Path("src/sub/new"), false),
              StatusCode::FailedToCopyFile);
    EXPECT_EQ(CopyObject(temp.Path("src"), temp.Path("src"), true), StatusCode::FailedToCopyFile);
    EXPECT_FALSE(temp.Has("src/sub/src"));
    EXPECT_FALSE(temp.Has("src/sub/new"));
    EXPECT_FALSE(temp.Has("src/src"));
}

TEST(CopyFolder, EndsOnALinkCycleInsteadOfLooping) {
    TempFolder temp;
    temp.MakeFile("src/a/x.txt", "x");
    // The link leads back to an ancestor, so following it blindly would walk src/a/back/a/back
    // without end. The copy still reports OK; only the looping branch is not descended into.
    temp.MakeLink("src/a/back", temp.Path("src"));
    EXPECT_EQ(CopyFolder(temp.Path("src"), temp.Path("copy"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("copy/a/x.txt"), "x");
    EXPECT_FALSE(temp.Has("copy/a/back/a"));
}

// In the source, links leading out of the root are left out and the copy still succeeds. At the
// destination such a link is an error: dest exists, so the copy would land on dest/src, which
// points outside, and asking to overwrite does not change that.
TEST(CopyWithin, FollowsNoLinkOutOfTheRootAndWritesNoneThroughOne) {
    TempFolder temp;
    OperationJournal none;
    const std::string root = temp.MakeFolder("root");
    temp.MakeFile("outside/secret.txt", "secret");
    temp.MakeFile("root/src/own.txt", "own");
    temp.MakeLink("root/src/peek", temp.Path("outside"));
    temp.MakeLink("root/src/peek.txt", temp.Path("outside/secret.txt"));
    EXPECT_EQ(CopyWithin(none, StorageRoot(root), "src", "copy", false), StatusCode::OK);
    EXPECT_EQ(temp.Read("root/copy/own.txt"), "own");
    EXPECT_FALSE(temp.Has("root/copy/peek"));
    EXPECT_FALSE(temp.Has("root/copy/peek.txt"));

    temp.MakeFolder("root/dest");
    temp.MakeLink("root/dest/src", temp.Path("outside"));
    EXPECT_EQ(CopyWithin(none, StorageRoot(root), "src", "dest", true),
              StatusCode::DestinationOutsideAllowedDirectory);
    EXPECT_FALSE(temp.Has("outside/own.txt"));
}

// A link in the source to a folder that holds the destination is not
// followed: the copy would otherwise copy itself as it grows.
TEST(CopyWithin, FollowsNoLinkToAFolderHoldingTheCopy) {
    TempFolder temp;
    OperationJournal none;
    const std::string root = temp.MakeFolder("root");
    temp.MakeFile("root/src/f.txt", "f");
    // The target ".." is taken from the link's own folder, root/src, so it leads to root, which
    // will hold the copy. That target is within the root, so being inside is not enough for a link
    // to be followed.
    temp.MakeLink("root/src/up", "..");
    EXPECT_EQ(CopyWithin(none, StorageRoot(root), "src", "copy", false), StatusCode::OK);
    EXPECT_EQ(temp.Read("root/copy/f.txt"), "f");
    EXPECT_FALSE(temp.Has("root/copy/up"));
}

TEST(CopyFileTo, TakesNamesAsLongAsTheFileSystemAllows) {
    TempFolder temp;
    // A name of 255 bytes is the longest that common Linux file systems take, so a temporary name
    // made by adding to this one would be refused.
    const std::string name(255, 'n');
    temp.MakeFile(name, "long");
    EXPECT_EQ(CopyFileTo(temp.Path(name), temp.Path("copy/" + name), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("copy/" + name), "long");
}

TEST(CopyWithin, WorksUnderARootReachedThroughALink) {
    TempFolder temp;
    OperationJournal none;
    temp.MakeFile("real/src/a.txt", "a");
    const std::string linked = temp.MakeLink("linked", temp.Path("real"));
    // Root, source and destination are all spelled through the link, while the results are read in
    // the real folder.
    EXPECT_EQ(CopyInRoot(none, linked, linked + "/src", linked + "/copy", false), StatusCode::OK);
    EXPECT_EQ(temp.Read("real/copy/a.txt"), "a");
    EXPECT_EQ(CopyInRoot(none, linked, linked + "/src", linked + "/copy", false), StatusCode::OK);
    EXPECT_EQ(temp.Read("real/copy/src/a.txt"), "a"); // into the folder now there

    // A share's root whose path goes through a link inside the storage.
    temp.MakeLink("real/alias", "copy");
    // The alias points to real/copy, so the share is real/copy/src. That folder exists only
    // because of the second copy above, so the order of these steps matters.
    const std::string share = linked + "/alias/src";
    EXPECT_EQ(CopyInRoot(none, share, share + "/a.txt", share + "/b.txt", false), StatusCode::OK);
    EXPECT_EQ(temp.Read("real/copy/src/b.txt"), "a");
}

TEST(CopyFolder, EndsWithAStatusOverAnUnreadableSubfolder) {
    TempFolder temp;
    // Root ignores permission bits, so the copy runs without privileges. That process must still
    // reach the temporary folder and create the copy there, leaving the locked subfolder as the
    // only obstacle.
    temp.OpenToEveryone();
    temp.MakeFile("src/a.txt", "a");
    temp.MakeFile("src/locked/b.txt", "b");
    ::chmod(temp.Path("src").c_str(), 0777);
    ::chmod(temp.Path("src/locked").c_str(), 0);
    const std::string source = temp.Path("src");
    const std::string destination = temp.Path("copy");
    const int status = test::RunUnprivileged(
        [&] { return static_cast<int>(CopyFolder(source, destination, false)); });
    EXPECT_EQ(status, static_cast<int>(StatusCode::CannotAccessDirectory));
}

// Files copied in one batch are placed in the order they came, up to the
// first that fails; the rest are dropped, and nothing hidden stays.
TEST(CopyBatch, PlacesInOrderUpToTheFirstFailureAndLeavesNothingHidden) {
    TempFolder temp;
    const std::string folder = temp.MakeFolder("into");
    const int into = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The source descriptor is closed right after Add, so the batch may not rely on it later when
    // placing.
    const auto add = [&](CopyBatch& batch, const std::string& name) {
        const int source = ::open(temp.MakeFile("src-" + name, name).c_str(), O_RDONLY);
        const StatusCode added = batch.Add(source, name);
        ::close(source);
        return added;
    };
    OperationJournal none;
    {
        // The inner scope destroys the batch before the folder is examined, because files that
        // were not placed have to be gone by then.
        CopyBatch batch(none, into, false);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            EXPECT_EQ(add(batch, name), StatusCode::OK) << name;
            // Nothing is seen under its name before the batch is placed.
            EXPECT_FALSE(temp.Has(std::string("into/") + name)) << name;
        }
        // The name is taken after its copy was added without trouble, so for that copy the clash
        // shows only in Place. By then a.txt is in place and stays, and the newcomer's content
        // must survive.
        temp.MakeFile("into/b.txt", "taken meanwhile");
        EXPECT_EQ(add(batch, "b.txt"), StatusCode::FailedToCopyFile); // taken: refused at once
        EXPECT_EQ(batch.Place(), StatusCode::FailedToCopyFile);
    }
    EXPECT_EQ(temp.Read("into/a.txt"), "a.txt");
    EXPECT_EQ(temp.Read("into/b.txt"), "taken meanwhile");
    EXPECT_FALSE(temp.Has("into/c.txt"));
    // A batch dropped before it is placed leaves nothing behind either.
    {
        CopyBatch batch(none, into, true);
        EXPECT_EQ(add(batch, "d.txt"), StatusCode::OK);
    }
    ::close(into);
    std::set<std::string> names;
    // Listing the whole folder brings temporary names to light as well, and shows that d.txt did
    // not appear without a call to Place.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
}

} // namespace
} // namespace tesra
