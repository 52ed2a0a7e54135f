#include "files/StartupRecovery.h"

#include "files/HiddenNames.h"
#include "files/IntentLines.h"
#include "files/OperationJournal.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace tesra {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A storage folder with the leftovers of operations a kill interrupted,
// made as the operations make them: each step noted in a real intent
// record first, then taken; the record stays as a kill leaves it.
class StartupRecovery : public testing::Test {
protected:
    StartupRecovery()
        : storage(temp.MakeFolder("storage")), work(storage + "/.brumet"),
          journal(storage, IntentsFolder(work)) {}

    // What an operation sets aside before it replaces or removes it.
    std::string SetAside(const std::string& folder, const std::string& name) {
        const FolderAt at(temp.Path("storage/" + folder));
        const std::string hidden = HiddenAsideName();
        EXPECT_TRUE(journal.NoteAside(at.fd, hidden, name));
        EXPECT_EQ(::renameat(at.fd, name.c_str(), at.fd, hidden.c_str()), 0) << name;
        return hidden;
    }
    void NoteReplaced(const std::string& folder, const std::string& hidden) {
        EXPECT_TRUE(journal.NoteReplaced(FolderAt(temp.Path("storage/" + folder)).fd, hidden));
    }
    // A copy in the making, cut short.
    std::string Incomplete(const std::string& folder) {
        temp.MakeFolder("storage/" + folder);
        EXPECT_TRUE(journal.NoteIncomplete(FolderAt(temp.Path("storage/" + folder)).fd));
        const std::string name = HiddenIncompleteName();
        temp.MakeFile("storage/" + folder + "/" + name, "half a fi");
        return name;
    }
    // The kill: the record is left as it is.
    RecoveryReport KillAndRestart() {
        journal.KeepForRecovery();
        return RecoverInterruptedOperations(storage, work);
    }

    std::set<std::string> Names(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.Path("storage/" + folder))) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    size_t Records() const {
        const std::string intents = IntentsFolder(work);
        if (!fs::exists(intents)) return 0;
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(intents), fs::directory_iterator()));
    }
    // Hidden names of the program's own anywhere in the storage.
    std::vector<std::string> HiddenLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(storage)) {
            const std::string name = entry.path().filename().string();
            if (IsHiddenAsideName(name) || IsHiddenIncompleteName(name)) {
                left.push_back(entry.path().string());
            }
        }
        return left;
    }

    struct FolderAt {
        explicit FolderAt(const std::string& path)
            : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
        ~FolderAt() { ::close(fd); }
        int fd;
    };

    TempFolder temp;
    std::string storage;
    std::string work;
    OperationJournal journal;
};

TEST_F(StartupRecovery, GivesBackWhatWasSetAsideAndRemovesWhatWasHalfMade) {
    // A cross-volume move killed after its original was claimed.
    temp.MakeFile("storage/a/original.txt", "the original");
    SetAside("a", "original.txt");
    // A file replacing a folder, killed before the file was in place.
    temp.MakeFile("storage/b/old/inner.txt", "inner");
    SetAside("b", "old");
    // The same, killed while the replaced folder was being removed.
    temp.MakeFile("storage/c/old/inner.txt", "inner");
    const std::string replaced = SetAside("c", "old");
    temp.MakeFile("storage/c/old", "the new file");
    NoteReplaced("c", replaced);
    // A copy killed half-way, beside a user's hidden file and a hidden file
    // of an earlier release, whose meaning no record gives.
    temp.MakeFile("storage/d/.profile", "mine");
    temp.MakeFile("storage/d/.0123456789ABCDEF.brumet-partial", "unknown");
    Incomplete("d");
    Incomplete("d/e");

    const RecoveryReport report = KillAndRestart();

    EXPECT_EQ(temp.Read("storage/a/original.txt"), "the original");
    EXPECT_EQ(temp.Read("storage/b/old/inner.txt"), "inner");
    EXPECT_EQ(temp.Read("storage/c/old"), "the new file");
    EXPECT_EQ(Names("c"), std::set<std::string>{"old"});
    EXPECT_EQ(Names("d"),
              (std::set<std::string>{".profile", ".0123456789ABCDEF.brumet-partial", "e"}));
    EXPECT_TRUE(Names("d/e").empty());
    EXPECT_EQ(report.records, 1u);
    EXPECT_EQ(report.givenBack, 2u);
    EXPECT_EQ(report.replacedRemoved, 1u);
    EXPECT_EQ(report.incompleteRemoved, 2u);
    EXPECT_EQ(report.keptBoth + report.unsettled, 0u);
    EXPECT_TRUE(HiddenLeft().empty());
    EXPECT_EQ(Records(), 0u);
    // A second start finds nothing left to do.
    EXPECT_EQ(RecoverInterruptedOperations(storage, work).records, 0u);
}

TEST_F(StartupRecovery, KeepsBothVersionsWhenTheNameWasTakenSince) {
    temp.MakeFile("storage/photo.jpg", "older");
    SetAside("", "photo.jpg");
    temp.MakeFile("storage/photo.jpg", "newer");
    temp.MakeFile("storage/photo (recovered).jpg", "recovered before");
    temp.MakeFile("storage/album/x.jpg", "x");
    SetAside("", "album");
    temp.MakeFolder("storage/album");

    const RecoveryReport report = KillAndRestart();

    EXPECT_EQ(temp.Read("storage/photo.jpg"), "newer");
    EXPECT_EQ(temp.Read("storage/photo (recovered).jpg"), "recovered before");
    EXPECT_EQ(temp.Read("storage/photo (recovered 2).jpg"), "older");
    EXPECT_EQ(temp.Read("storage/album (recovered)/x.jpg"), "x");
    EXPECT_EQ(report.keptBoth, 2u);
    EXPECT_TRUE(HiddenLeft().empty());
    EXPECT_EQ(Records(), 0u);
}

TEST_F(StartupRecovery, ActsOnlyWhereItsRecordsPointAndNeverOutside) {
    // An aside no record names is left alone.
    const std::string stray = HiddenAsideName();
    temp.MakeFile("storage/" + stray, "stray");
    // A folder noted, then replaced by a link that leads outside.
    temp.MakeFolder("storage/moved");
    temp.MakeFile("outside/kept.txt", "outside");
    const std::string outsideName = HiddenIncompleteName();
    temp.MakeFile("outside/" + outsideName, "not ours to touch");
    Incomplete("moved");
    fs::remove_all(temp.Path("storage/moved"));
    temp.MakeLink("storage/moved", temp.Path("outside"));
    // A folder noted and gone since.
    temp.MakeFile("storage/gone/a.txt", "a");
    SetAside("gone", "a.txt");
    fs::remove_all(temp.Path("storage/gone"));
    // A last line cut short by the kill names nothing.
    {
        const FolderAt at(temp.Path("storage"));
        OperationJournal torn(storage, IntentsFolder(work));
        ASSERT_TRUE(torn.NoteIncomplete(at.fd));
        torn.KeepForRecovery();
    }
    for (const auto& entry : fs::directory_iterator(IntentsFolder(work))) {
        std::ofstream(entry.path(), std::ios::app) << "aside\t\t" << stray;
    }

    const RecoveryReport report = KillAndRestart();

    EXPECT_EQ(temp.Read("storage/" + stray), "stray");
    EXPECT_EQ(temp.Read("outside/" + outsideName), "not ours to touch");
    EXPECT_EQ(temp.Read("outside/kept.txt"), "outside");
    EXPECT_EQ(report.records, 2u);
    EXPECT_EQ(report.givenBack + report.keptBoth + report.incompleteRemoved + report.unsettled, 0u);
    EXPECT_EQ(Records(), 0u);
}

TEST_F(StartupRecovery, WhatCannotBeSettledNowIsSettledAtALaterStart) {
    temp.MakeFolder("storage/volume");
    test::SmallFolder volume(temp.Path("storage/volume"), 1 << 20);
    if (!volume.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + volume.Error());
    temp.MakeFile("storage/volume/original.txt", "whole");
    SetAside("volume", "original.txt");
    Incomplete("volume");
    ASSERT_TRUE(volume.SetReadOnly(true));

    RecoveryReport report = KillAndRestart();
    EXPECT_EQ(report.unsettled, 2u);
    EXPECT_EQ(Records(), 1u);
    EXPECT_FALSE(temp.Has("storage/volume/original.txt"));

    ASSERT_TRUE(volume.SetReadOnly(false));
    report = RecoverInterruptedOperations(storage, work);
    EXPECT_EQ(report.givenBack, 1u);
    EXPECT_EQ(report.incompleteRemoved, 1u);
    EXPECT_EQ(temp.Read("storage/volume/original.txt"), "whole");
    EXPECT_TRUE(HiddenLeft().empty());
    EXPECT_EQ(Records(), 0u);
}

TEST(IntentLines, AnyNameComesBackAsItWasWritten) {
    const std::vector<IntentLine> written = {
        {IntentLine::Kind::Incomplete, "", "", ""},
        {IntentLine::Kind::Aside, "a/b c", HiddenAsideName(), "tab\there"},
        {IntentLine::Kind::Aside, "line\nbreak/100%", HiddenAsideName(), "%09 literally"},
        {IntentLine::Kind::Replaced, "x", HiddenAsideName(), ""},
    };
    std::string text;
    for (const IntentLine& line : written)
        text += FormatIntentLine(line);
    // Unreadable lines are left out, and so is a last line without its end.
    text += "unknown\tkind\n"
            "aside\ttoo\tfew\n"
            "aside\tbad%zz\tx\ty\n"
            "incomplete\tcut";

    const std::vector<IntentLine> read = ParseIntentLines(text);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].kind, written[i].kind) << i;
        EXPECT_EQ(read[i].folder, written[i].folder) << i;
        EXPECT_EQ(read[i].hidden, written[i].hidden) << i;
        EXPECT_EQ(read[i].name, written[i].name) << i;
    }
}

} // namespace
} // namespace tesra
