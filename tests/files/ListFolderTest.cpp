/*
 * Lists a prepared folder tree and checks which entries appear, in what order and with what
 * record. The fixture mixes ordinary files with excluded names, a link to a folder outside and a
 * link to a file inside. Most tests reduce a listing to its paths and compare them with a literal
 * list, so a missing, extra or misplaced entry fails. The last test compares whole records with
 * those obtained for each entry alone.
 */
#include "files/ListFolder.h"
#include "files/GuardedOperations.h"

#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesra {
namespace {

using test::TempFolder;

// Keeps the order in which the listing visits its entries, so comparing the result also checks the
// sorting.
std::vector<std::string> Paths(const Listing& entries) {
    std::vector<std::string> paths;
    entries.ForEach([&](const Listing::Entry& entry) { paths.emplace_back(entry.path); });
    return paths;
}

class Listings : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("My Files");
        // "a b" and "a/b" test the sort order: a space (0x20) comes before a slash (0x2F), so "/a
        // b" belongs between the folder "/a" and its child "/a/b".
        temp.MakeFile("My Files/a b", "1");
        temp.MakeFile("My Files/a/b", "22");
        temp.MakeFile("My Files/Photos/photo1.jpg");
        temp.MakeFile("My Files/Photos/2019/x.png");
        temp.MakeFile("My Files/B.txt");
        temp.MakeFile("My Files/.brumet/tmp/partial");
        temp.MakeFile("My Files/desktop.ini");
        temp.MakeFile("My Files/$RECYCLE.BIN/gone");
        // Differs in case from the excluded desktop.ini above and must be left out as well.
        temp.MakeFile("My Files/Photos/Desktop.INI");
        temp.MakeFile("outside/secret.txt");
        temp.MakeLink("My Files/linked-folder", temp.Path("outside"));
        temp.MakeLink("My Files/linked-file", temp.Path("My Files/B.txt"));
    }

    TempFolder temp;
    std::string root;
};

TEST_F(Listings, OneLevelInByteOrderWithoutExcludedNamesOrFolderLinks) {
    Listing entries;
    ASSERT_EQ(ListFolder(root, root, entries, false, ""), StatusCode::OK);
    // Capitals come before small letters in byte order. The link to a file is listed while the
    // link to a folder is not.
    EXPECT_EQ(Paths(entries),
              (std::vector<std::string>{"/B.txt", "/Photos", "/a", "/a b", "/linked-file"}));
    EXPECT_EQ(entries.Find("/a b")->Info().GetSize(), "1");
    EXPECT_EQ(entries.Find("/a")->Info().GetIsFile(), "0");
}

TEST_F(Listings, RecursiveWalksTheTreeButNoFolderLink) {
    Listing entries;
    ASSERT_EQ(ListFolder(root, root, entries, true, ""), StatusCode::OK);
    // The whole list is sorted by full path; a plain walk would put "/a/b" directly after "/a".
    EXPECT_EQ(Paths(entries), (std::vector<std::string>{"/B.txt", "/Photos", "/Photos/2019",
                                                        "/Photos/2019/x.png", "/Photos/photo1.jpg",
                                                        "/a", "/a b", "/a/b", "/linked-file"}));
}

TEST_F(Listings, FilterMatchesBelowTheFolderWhenRecursiveAndTheWholePathOtherwise) {
    Listing entries;
    // Matching ignores case. "/Photos/2019/x.png" is kept because of its parent's name, though its
    // own name does not contain the filter.
    ASSERT_EQ(ListFolder(root, root, entries, true, "photo"), StatusCode::OK);
    EXPECT_EQ(Paths(entries),
              (std::vector<std::string>{"/Photos", "/Photos/2019", "/Photos/2019/x.png",
                                        "/Photos/photo1.jpg"}));
    // The same listing object is used again and must hold only the new result: the four earlier
    // entries do not remain.
    ASSERT_EQ(ListFolder(root + "/Photos", root, entries, true, "2019"), StatusCode::OK);
    EXPECT_EQ(Paths(entries), (std::vector<std::string>{"/Photos/2019", "/Photos/2019/x.png"}));
    // One level: the absolute path is matched, so the root's own name hits.
    ASSERT_EQ(ListFolder(root, root, entries, false, "my files"), StatusCode::OK);
    EXPECT_EQ(entries.size(), 5u);
    ASSERT_EQ(ListFolder(root, root, entries, false, "TXT"), StatusCode::OK);
    EXPECT_EQ(Paths(entries), (std::vector<std::string>{"/B.txt"}));
}

TEST_F(Listings, FailuresOfTheFolderItself) {
    Listing entries;
    EXPECT_EQ(ListFolder(root + "/B.txt", root, entries, false, ""), StatusCode::NotADirectory);
    EXPECT_EQ(ListFolder(root + "/missing", root, entries, false, ""),
              StatusCode::ObjectDoesNotExist);
    EXPECT_EQ(ListFolder("", root, entries, false, ""), StatusCode::InvalidPath);
    // The guarded call reports a missing folder as InvalidPath, where the plain one above says
    // ObjectDoesNotExist.
    EXPECT_EQ(ListInRoot(root, root + "/missing", false, "", entries), StatusCode::InvalidPath);
    EXPECT_EQ(ListInRoot(root, root + "/linked-folder", false, "", entries),
              StatusCode::OutsideAllowedDirectory);
    EXPECT_EQ(ListInRoot(root, root + "/../outside", false, "", entries),
              StatusCode::OutsideAllowedDirectory);
    temp.MakeFolder("My Files/empty");
    ASSERT_EQ(ListInRoot(root, root + "/empty", true, "", entries), StatusCode::OK);
    EXPECT_TRUE(entries.empty());
}

TEST_F(Listings, NamesThatAreNotUtf8AreLeftOutWhole) {
    // The byte 0xFF never occurs in UTF-8. The folder disappears along with inner.txt, whose own
    // name is valid, and the listing still succeeds.
    temp.MakeFile("My Files/bad\xFF/inner.txt");
    Listing entries;
    ASSERT_EQ(ListFolder(root, root, entries, true, ""), StatusCode::OK);
    for (const std::string& path : Paths(entries)) {
        EXPECT_EQ(path.find("bad"), std::string::npos) << path;
    }
}

TEST_F(Listings, AnUnreadableSubfolderDoesNotEndTheWalk) {
    temp.OpenToEveryone();
    // The folders are opened first and Photos is closed last: once it is closed, an ordinary user
    // could no longer reach Photos/2019 to change its mode.
    for (const char* folder :
         {"My Files", "My Files/Photos", "My Files/Photos/2019", "My Files/a"}) {
        ::chmod(temp.Path(folder).c_str(), 0777);
    }
    ::chmod(temp.Path("My Files/Photos").c_str(), 0);
    const std::string folder = root;
    // The numbers tell which check failed: 1 for the listing itself, 2 for a closed folder that
    // was listed, 3 for a readable entry that was lost.
    const int result = test::RunUnprivileged([&] {
        Listing entries;
        if (ListFolder(folder, folder, entries, true, "") != StatusCode::OK) return 1;
        if (entries.Find("/Photos")) return 2; // cannot be entered: left out
        if (!entries.Find("/a/b") || !entries.Find("/B.txt")) return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// A listing builds each entry's record from the walk; every record must be
// the one the entry gets when it is described on its own.
TEST_F(Listings, EveryListedRecordIsTheOneTheEntryGetsAlone) {
    // These names could trip code that looks for "." or ".." steps by searching the text: "x..y",
    // "..." and a leading dot are ordinary names.
    for (const char* name : {"My Files/Photos/2019/deep/er/é ü.txt", "My Files/a/x..y",
                             "My Files/a/...", "My Files/.hidden"}) {
        temp.MakeFile(name, "abc");
    }
    for (const std::string& folder : {root, root + "/Photos", root + "/a"}) {
        for (const bool recursive : {false, true}) {
            Listing entries;
            ASSERT_EQ(ListFolder(folder, root, entries, recursive, ""), StatusCode::OK);
            ASSERT_FALSE(entries.empty());
            for (const std::string& path : Paths(entries)) {
                ObjectInfo alone;
                // Entry paths are relative to the root even when a subfolder is listed, so the
                // root is put in front, not the listed folder.
                ASSERT_EQ(FillObjectInfo(root + path, root, alone), StatusCode::OK) << path;
                // Comparing the JSON text covers all the fields a record writes, not just a chosen
                // few.
                EXPECT_EQ(entries.Find(path)->Info().ToJsonString(), alone.ToJsonString())
                    << folder << " " << path;
            }
        }
    }
}

} // namespace
} // namespace tesra
