/*
 * Moves files and folders on disk and checks the status together with what remains at both ends.
 * The central rule is that a failed move must leave the source and the old destination as they
 * were. Simple cases run in one temporary folder; two tests mount a small tmpfs as a second
 * volume, where a rename is impossible and the file has to be copied. Those two are skipped when
 * the mount fails, unless it is required.
 */
#include "files/MoveOperations.h"

#include "files/FileQueries.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace tesra {
namespace {

using test::TempFolder;

TEST(MoveFileTo, MovesAndOverwritesOnlyWhenAsked) {
    TempFolder temp;
    const std::string source = temp.MakeFile("a.txt", "new");
    // Moving a file onto itself succeeds and changes nothing; removing the destination first would
    // destroy the source.
    EXPECT_EQ(MoveFileTo(source, source, true), StatusCode::OK);
    EXPECT_EQ(temp.Read("a.txt"), "new");

    temp.MakeFile("old.txt", "old");
    EXPECT_EQ(MoveFileTo(source, temp.Path("old.txt"), false), StatusCode::ObjectAlreadyExists);
    EXPECT_EQ(temp.Read("a.txt"), "new");
    EXPECT_EQ(MoveFileTo(source, temp.Path("old.txt"), true), StatusCode::OK);
    EXPECT_EQ(temp.Read("old.txt"), "new");
    EXPECT_FALSE(temp.Has("a.txt"));

    // Neither x nor x/y exists, so the move has to create the parents.
    EXPECT_EQ(MoveFileTo(temp.Path("old.txt"), temp.Path("x/y/moved.txt"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("x/y/moved.txt"), "new");
    // A missing source is reported as a failed move here, while MoveObject says
    // ObjectDoesNotExist.
    EXPECT_EQ(MoveFileTo(temp.Path("missing"), temp.Path("z"), false),
              StatusCode::FailedToMoveFile);
}

TEST(MoveFileTo, ReplacesAFolderTreeWithOverwrite) {
    TempFolder temp;
    const std::string source = temp.MakeFile("a.txt", "new");
    temp.MakeFile("b/inner/c.txt", "c");
    EXPECT_EQ(MoveFileTo(source, temp.Path("b"), true), StatusCode::OK);
    // Reading "b" as a file shows that the tree which had this name is gone.
    EXPECT_EQ(temp.Read("b"), "new");
}

// The folder is moved aside, not removed, until the file is in its place:
// a move that fails then gives it back whole.
TEST(MoveFileTo, AFolderInTheWayIsGivenBackWhenTheFileCannotBePlaced) {
    TempFolder temp;
    temp.MakeFile("b/inner/c.txt", "c");
    // The source does not exist, so placing the file fails after the destination folder was found
    // in the way.
    EXPECT_EQ(MoveFileTo(temp.Path("vanished.txt"), temp.Path("b"), true),
              StatusCode::FailedToMoveFile);
    EXPECT_EQ(temp.Read("b/inner/c.txt"), "c");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()),
                            std::filesystem::directory_iterator()),
              1); // nothing left aside
}

TEST(MoveFileTo, NeverRemovesTheSourceUnderAnotherWrittenForm) {
    TempFolder temp;
    temp.MakeFile("A/x.txt", "keep");
    // The three forms are a doubled slash, a "." step and a folder link. Each names the source
    // file but differs from it as text, so comparing strings would miss that they are the same
    // file.
    for (const std::string& other : {temp.Path("A//x.txt"), temp.Path("A/./x.txt"),
                                     temp.MakeLink("alias", temp.Path("A")) + "/x.txt"}) {
        EXPECT_EQ(MoveFileTo(temp.Path("A/x.txt"), other, true), StatusCode::OK) << other;
        EXPECT_EQ(temp.Read("A/x.txt"), "keep") << other;
    }
}

TEST(MoveObject, FileIntoAFolderAndFolderOntoFreeOrExistingNames) {
    TempFolder temp;
    temp.MakeFile("A/x.txt", "x");
    // The destination is the folder that already holds the file, so the target becomes the source
    // itself.
    EXPECT_EQ(MoveObject(temp.Path("A/x.txt"), temp.Path("A"), true), StatusCode::OK);
    EXPECT_EQ(temp.Read("A/x.txt"), "x");

    temp.MakeFolder("B");
    // With an existing folder as destination the file keeps its name and goes inside.
    EXPECT_EQ(MoveObject(temp.Path("A/x.txt"), temp.Path("B"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("B/x.txt"), "x");

    EXPECT_EQ(MoveObject(temp.Path("B"), temp.Path("C"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("C/x.txt"), "x");
    EXPECT_FALSE(temp.Has("B"));

    temp.MakeFile("D/y.txt", "y");
    // Onto an existing folder the contents are merged: y.txt stays, x.txt joins it, and the source
    // folder remains.
    EXPECT_EQ(MoveObject(temp.Path("C"), temp.Path("D"), false), StatusCode::OK);
    EXPECT_EQ(temp.Read("D/x.txt"), "x");
    EXPECT_EQ(temp.Read("D/y.txt"), "y");
    EXPECT_TRUE(IsDirectory(temp.Path("C")));

    EXPECT_EQ(MoveObject(temp.Path("missing"), temp.Path("D"), false),
              StatusCode::ObjectDoesNotExist);
}

TEST(MoveObject, MergeStopsAtAnExistingSubfolderAndKeepsWhatMoved) {
    TempFolder temp;
    temp.MakeFile("src/sub/a.txt", "a");
    temp.MakeFolder("dest/sub");
    // Overwriting does not reach subfolders: src/sub would have to take the name dest/sub, which
    // is taken, so the merge stops there.
    EXPECT_EQ(MoveObject(temp.Path("src"), temp.Path("dest"), true),
              StatusCode::FailedToRenameDirectory);
    EXPECT_EQ(temp.Read("src/sub/a.txt"), "a");
}

TEST(MoveObject, FolderIntoItsOwnSubfolderFails) {
    TempFolder temp;
    temp.MakeFile("a/b/c.txt", "c");
    // The first call would make the folder its own descendant. In the second the destination
    // exists, and merging would have to place a/b at a/b/b.
    EXPECT_EQ(MoveObject(temp.Path("a"), temp.Path("a/b/new"), false),
              StatusCode::FailedToRenameDirectory);
    EXPECT_EQ(MoveObject(temp.Path("a"), temp.Path("a/b"), true),
              StatusCode::FailedToRenameDirectory);
    EXPECT_EQ(temp.Read("a/b/c.txt"), "c");
}

TEST(RenameFolder, RefusesAnExistingDestination) {
    TempFolder temp;
    temp.MakeFolder("a");
    temp.MakeFolder("b");
    EXPECT_EQ(RenameFolder(temp.Path("a"), temp.Path("b")), StatusCode::FailedToRenameDirectory);
    // Renaming to the same name is not treated as meeting an existing destination.
    EXPECT_EQ(RenameFolder(temp.Path("a"), temp.Path("a")), StatusCode::OK);
    EXPECT_EQ(RenameFolder(temp.Path("a"), temp.Path("c")), StatusCode::OK);
    EXPECT_TRUE(IsDirectory(temp.Path("c")));
}

TEST(MergeFolder, EndsWithAStatusOverAnUnreadableSource) {
    TempFolder temp;
    temp.OpenToEveryone();
    temp.MakeFile("locked/a.txt", "a");
    temp.MakeFolder("dest");
    ::chmod(temp.Path("dest").c_str(), 0777);
    ::chmod(temp.Path("locked").c_str(), 0);
    const std::string source = temp.Path("locked");
    const std::string destination = temp.Path("dest");
    // The status is passed out as an int, the type the helper returns.
    const int status = test::RunUnprivileged(
        [&] { return static_cast<int>(MergeFolder(source, destination, false)); });
    EXPECT_EQ(status, static_cast<int>(StatusCode::CannotAccessDirectory));
}

TEST(MoveFileTo, AcrossVolumesAFailedCopyLeavesTheOldDestinationAndTheSourceWhole) {
    TempFolder temp;
    // 256 KiB is enough for the small files but not for the 512 KiB one, so that copy runs out of
    // space part way.
    const test::SmallFolder volume(temp.MakeFolder("volume"), 256 * 1024);
    if (!volume.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + volume.Error());
    const std::string old = temp.MakeFile("volume/old.txt", "old");
    const std::string big(512 * 1024, 'b');
    const std::string source = temp.MakeFile("big.bin", big);
    // The volume is full before the copy is whole.
    EXPECT_EQ(MoveFileTo(source, old, true), StatusCode::FailedToMoveFile);
    // A write refused part way, as a failing disk refuses one.
    const std::string small = temp.MakeFile("small.txt", std::string(8192, 's'));
    {
        // Half of the 8192 bytes fit under the limit. The block ends the limit again, so that the
        // files made later can be written.
        test::FileSizeLimit limit(4096);
        EXPECT_EQ(MoveFileTo(small, old, true), StatusCode::FailedToMoveFile);
    }
    // A folder in the way is given back too.
    temp.MakeFile("volume/kept/inner.txt", "kept");
    {
        test::FileSizeLimit limit(4096);
        EXPECT_EQ(MoveFileTo(small, temp.Path("volume/kept"), true), StatusCode::FailedToMoveFile);
    }
    EXPECT_EQ(temp.Read("volume/kept/inner.txt"), "kept");
    // Removed before the count below, which then expects old.txt alone.
    std::filesystem::remove_all(temp.Path("volume/kept"));
    EXPECT_EQ(temp.Read("volume/old.txt"), "old");
    EXPECT_EQ(temp.Read("big.bin"), big);
    EXPECT_EQ(temp.Read("small.txt"), std::string(8192, 's'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path("volume")),
                            std::filesystem::directory_iterator()),
              1); // nothing half-copied left beside it

    // The call that failed under the limit now succeeds, so the limit and not the setup caused the
    // failure.
    EXPECT_EQ(MoveFileTo(small, old, true), StatusCode::OK);
    EXPECT_EQ(temp.Read("volume/old.txt"), std::string(8192, 's'));
    EXPECT_FALSE(temp.Has("small.txt"));
    temp.MakeFolder("volume/folder/inner");
    EXPECT_EQ(MoveFileTo(temp.MakeFile("f.txt", "f"), temp.Path("volume/folder"), true),
              StatusCode::OK);
    EXPECT_EQ(temp.Read("volume/folder"), "f");
}

// The fault this guards against: the original was renamed out of sight
// before its copy began, so a kill during the copy lost it.
TEST(MoveFileTo, AcrossVolumesTheFileIsWholeUnderOneOfItsNamesAtEveryStep) {
    TempFolder temp;
    // 96 MiB leaves room for the 64 MiB file, which is large enough for the loop below to catch
    // the copy while it runs.
    const test::SmallFolder volume(temp.MakeFolder("volume"), 96u << 20);
    if (!volume.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + volume.Error());
    const off_t size = 64 << 20;
    const std::string source = temp.MakeFile("big.bin", std::string(size, 'b'));
    const std::string destination = temp.Path("volume/big.bin");
    std::atomic<bool> done{false};
    std::thread mover([&] {
        EXPECT_EQ(MoveFileTo(source, destination, false), StatusCode::OK);
        // Set whatever the status was, so the watching loop ends even if the move fails.
        done = true;
    });
    size_t lookedDuringTheCopy = 0;
    size_t neitherWhole = 0;
    while (!done) {
        bool copying = false;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path("volume"))) {
            // A name other than the final one in the volume means that a copy is under way beside
            // its destination.
            copying = copying || entry.path().filename() != "big.bin";
        }
        struct stat first {};
        struct stat second {};
        // The source is looked at first. If it has just been removed, the destination is already
        // in place and the second look finds it; in the reverse order the move could finish
        // between the looks and both would miss.
        const bool whole = (::stat(source.c_str(), &first) == 0 && first.st_size == size) ||
                           (::stat(destination.c_str(), &second) == 0 && second.st_size == size);
        if (!whole && !done) ++neitherWhole;
        if (copying) ++lookedDuringTheCopy;
    }
    mover.join();
    // Without at least one look during the copy, the zero count below would prove nothing.
    EXPECT_GT(lookedDuringTheCopy, 0u) << "the copy was never seen under way";
    EXPECT_EQ(neitherWhole, 0u);
    EXPECT_EQ(temp.Read("volume/big.bin").size(), static_cast<size_t>(size));
    EXPECT_FALSE(temp.Has("big.bin"));
}

} // namespace
} // namespace tesra
