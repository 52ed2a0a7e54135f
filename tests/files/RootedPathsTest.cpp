/*
 * Checks that opening a path relative to a root folder reaches what lies inside and refuses what
 * leads out, links included. OpenBeneath may use the kernel's resolution or a walk,
 * OpenBeneathByWalk uses the walk, and one table of cases holds both to the same answers.
 * BeneathFormsUsed keeps running counts, so tests compare readings taken before and after. The
 * later tests go through StorageRoot, which creates folders and can open a share as a root of its
 * own.
 */
#include "files/StorageRoot.h"
#include "platform/BeneathOpen.h"
#include "tests/support/KernelBeneath.h"
#include "tests/support/Required.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {
namespace {

using test::TempFolder;

// What opening a name beneath the root must give: the file or folder it
// names inside (by its path under the temporary folder), or an error.
struct Case {
    const char* group;
    const char* relative;
    const char* opens; // nullptr when an error is expected
    // The errno expected when opens is null; 0 in the other rows.
    int error;
};

// The rows depend on the links made in SetUp. In "a/up/../outside/secret.txt", a/up leads to root,
// so the next ".." climbs out, though the text alone seems to stay inside. EXDEV marks a way out,
// apart from ENOENT for a missing name.
const Case kCases[] = {
    {"valid", "", "root", 0},
    {"valid", "a/b/file.txt", "root/a/b/file.txt", 0},
    {"valid", "a/b/../b/file.txt", "root/a/b/file.txt", 0},
    {"valid", "a/up/a/b/file.txt", "root/a/b/file.txt", 0}, // link to ".." inside
    {"valid", "a/file-link.txt", "root/a/b/file.txt", 0},   // link at the end
    {"valid", "a/abs-in/file.txt", "root/a/b/file.txt", 0}, // absolute link inside
    {"valid", "a/chain/file.txt", "root/a/b/file.txt", 0},  // link to a link
    {"oddly formatted", "a//b///file.txt", "root/a/b/file.txt", 0},
    {"oddly formatted", "./a/./b/file.txt", "root/a/b/file.txt", 0},
    {"oddly formatted", "a/b/", "root/a/b", 0},
    {"oddly formatted", "a/b/file.txt/", nullptr, ENOTDIR},
    {"oddly formatted", "a/missing/file.txt", nullptr, ENOENT},
    {"oddly formatted", "loop1", nullptr, ELOOP},
    {"escape attempts", "..", nullptr, EXDEV},
    {"escape attempts", "../outside/secret.txt", nullptr, EXDEV},
    {"escape attempts", "a/../../outside/secret.txt", nullptr, EXDEV},
    {"escape attempts", "a/up/../outside/secret.txt", nullptr, EXDEV},
    {"escape attempts", "/etc/passwd", nullptr, EXDEV},
    {"escape attempts", "out/secret.txt", nullptr, EXDEV},     // link in the middle
    {"escape attempts", "a/out-file", nullptr, EXDEV},         // link at the end
    {"escape attempts", "abs-out/secret.txt", nullptr, EXDEV}, // absolute link out
    {"escape attempts", "a/abs-beside/x", nullptr, EXDEV}, // a name that only starts like the root
    {"escape attempts", "a/abs-dots/outside/secret.txt", nullptr, EXDEV},
};

class RootedPaths : public ::testing::Test {
protected:
    void SetUp() override {
        temp.MakeFile("root/a/b/file.txt", "inside");
        temp.MakeFile("outside/secret.txt", "secret");
        temp.MakeFile("root2/x", "beside");
        // A relative target counts from the folder that holds the link: from root/a, ".." is root
        // and "../../outside" is the folder beside it.
        temp.MakeLink("root/a/up", "..");
        temp.MakeLink("root/a/file-link.txt", "b/file.txt");
        temp.MakeLink("root/a/abs-in", temp.Path("root/a/b"));
        temp.MakeLink("root/a/chain", "abs-in");
        temp.MakeLink("root/out", "../outside");
        temp.MakeLink("root/a/out-file", "../../outside/secret.txt");
        temp.MakeLink("root/abs-out", temp.Path("outside"));
        // The target begins with the text of the root's path but names another folder, so a
        // comparison has to end at a whole name.
        temp.MakeLink("root/a/abs-beside", temp.Path("root2"));
        // This target passes through the root and then climbs out, so matching its beginning is
        // not enough.
        temp.MakeLink("root/a/abs-dots", temp.Path("root") + "/..");
        temp.MakeLink("root/loop1", "loop2");
        temp.MakeLink("root/loop2", "loop1");
        root.Reset(::open(temp.Path("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root.IsValid());
    }

    // Descriptors opened with O_PATH cannot be read, so identity is compared instead of content.
    // The device is needed too, because an inode number is unique only within its file system.
    static bool SameObject(int fd, const std::string& path) {
        struct stat opened {};
        struct stat expected {};
        return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &expected) == 0 &&
               opened.st_dev == expected.st_dev && opened.st_ino == expected.st_ino;
    }

    template <typename Open> void ExpectEveryCase(Open open, const char* form) {
        for (const Case& c : kCases) {
            // Cleared so that an error left by an earlier row cannot pass for this one's.
            errno = 0;
            const FileDescriptor fd(open(c.relative));
            const std::string label =
                std::string(form) + " / " + c.group + ": '" + c.relative + "'";
            if (c.opens != nullptr) {
                EXPECT_TRUE(fd.IsValid()) << label << " errno " << errno;
                // Validity is tested again because the check above does not stop the row, and a
                // failed open has nothing to compare.
                EXPECT_TRUE(fd.IsValid() && SameObject(fd.Get(), temp.Path(c.opens))) << label;
            } else {
                EXPECT_FALSE(fd.IsValid()) << label;
                EXPECT_EQ(errno, c.error) << label;
            }
        }
    }

    TempFolder temp;
    FileDescriptor root;
};

TEST_F(RootedPaths, KernelAndWalkGiveTheSameAnswers) {
    const std::string anchor = temp.Path("root");
    const BeneathForms before = BeneathFormsUsed();
    ExpectEveryCase([&](const char* r) { return OpenBeneath(root.Get(), anchor, r, O_PATH); },
                    "kernel");
    // Where the kernel has its own resolution, it answered every case but
    // those it refuses as ways out (EXDEV), which the walk looks at again
    // for absolute links leading back inside: two of the valid cases.
    const BeneathForms kernelCases = BeneathFormsUsed();
    const auto wayOut = [](const Case& c) { return c.error == EXDEV; };
    // Of the 23 rows, 10 expect EXDEV; the two added are a/abs-in and a/chain. The kernel thus
    // answers 11 rows and the walk 12. Another row through an absolute link that stays inside must
    // raise the 2.
    const auto refusedByKernel =
        static_cast<uint64_t>(std::count_if(std::begin(kCases), std::end(kCases), wayOut)) + 2;
    if (test::KernelResolvesBeneath()) {
        EXPECT_EQ(kernelCases.kernel - before.kernel, std::size(kCases) - refusedByKernel);
        EXPECT_EQ(kernelCases.walk - before.walk, refusedByKernel);
    } else {
        EXPECT_EQ(kernelCases.kernel, before.kernel);
    }
    ExpectEveryCase([&](const char* r) { return OpenBeneathByWalk(root.Get(), anchor, r, O_PATH); },
                    "walk");
    // An unchanged count shows that the second run tested the walk and not the kernel again.
    EXPECT_EQ(BeneathFormsUsed().kernel, kernelCases.kernel);
}

// A file marked immutable, for as long as it lives.
class ImmutableFile {
public:
    // Marking needs a privilege and a file system that supports it, so it may fail. The result is
    // true only if opening, reading the flags and writing them all succeed.
    explicit ImmutableFile(const std::string& path)
        : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        int flags = 0;
        set_ = file_.IsValid() && ::ioctl(file_.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
               ::ioctl(file_.Get(), FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0;
    }
    // An immutable file cannot be deleted, so the mark must go before the temporary folder is
    // cleared. A local object in a test is destroyed before the fixture's members, which gives
    // that order.
    ~ImmutableFile() {
        int flags = 0;
        if (set_ && ::ioctl(file_.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(file_.Get(), FS_IOC_SETFLAGS, &flags);
        }
    }
    // A copy would remove the mark on its destruction while the original still counts on it.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool IsSet() const { return set_; }

private:
    FileDescriptor file_;
    bool set_ = false;
};

// Only a kernel without the call makes the process walk: the kernel's
// refusal of one open (EPERM: an immutable file opened for writing) is that
// open's answer, and the kernel goes on serving the next.
TEST_F(RootedPaths, AnOpenRefusedByTheKernelLeavesTheKernelServing) {
    if (!test::KernelResolvesBeneath()) SKIP_UNLESS_REQUIRED("this kernel has no openat2");
    const ImmutableFile immutable(temp.Path("root/a/b/file.txt"));
    if (!immutable.IsSet()) SKIP_UNLESS_REQUIRED("cannot mark a file immutable here");
    errno = 0;
    EXPECT_FALSE(
        FileDescriptor(OpenBeneath(root.Get(), temp.Path("root"), "a/b/file.txt", O_WRONLY, 0))
            .IsValid());
    EXPECT_EQ(errno, EPERM);
    // Read after the refused open, so the checks below cover the next one alone. Had EPERM
    // switched the process to the walk, the walk's count would rise instead.
    const BeneathForms before = BeneathFormsUsed();
    EXPECT_TRUE(
        FileDescriptor(OpenBeneath(root.Get(), temp.Path("root"), "a/b", O_PATH, 0)).IsValid());
    EXPECT_EQ(BeneathFormsUsed().kernel, before.kernel + 1);
    EXPECT_EQ(BeneathFormsUsed().walk, before.walk);
}

TEST_F(RootedPaths, TheLastLinkIsOpenedItselfWithNoFollow) {
    // A function pointer carries no default arguments, so the mode is passed although nothing is
    // created.
    for (auto open : {&OpenBeneath, &OpenBeneathByWalk}) {
        // The target lies outside but the link itself is inside. With O_NOFOLLOW the target is not
        // visited, so this succeeds where the table expects EXDEV for the same name.
        const FileDescriptor link(
            open(root.Get(), temp.Path("root"), "a/out-file", O_PATH | O_NOFOLLOW, 0));
        struct stat info {};
        ASSERT_TRUE(link.IsValid());
        ASSERT_EQ(::fstat(link.Get(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

TEST_F(RootedPaths, CreatesOnlyBeneathTheRoot) {
    for (auto open : {&OpenBeneath, &OpenBeneathByWalk}) {
        // Without O_EXCL the second form can open the file that the first one made.
        const int flags = O_WRONLY | O_CREAT;
        EXPECT_TRUE(
            FileDescriptor(open(root.Get(), temp.Path("root"), "a/up/made.txt", flags, 0600))
                .IsValid());
        EXPECT_FALSE(
            FileDescriptor(open(root.Get(), temp.Path("root"), "out/made.txt", flags, 0600))
                .IsValid());
        EXPECT_EQ(errno, EXDEV);
    }
    EXPECT_TRUE(temp.Has("root/made.txt"));
    EXPECT_FALSE(temp.Has("outside/made.txt"));
}

TEST(StorageRoot, CreatesFoldersThroughLinksThatStayInsideOnly) {
    TempFolder temp;
    temp.MakeFolder("root/real");
    temp.MakeFolder("outside");
    temp.MakeLink("root/alias", "real");
    temp.MakeLink("root/out", temp.Path("outside"));
    temp.MakeFile("root/file", "f");
    const StorageRoot root(temp.Path("root"));
    EXPECT_EQ(root.CreateFolders("alias/x/y"), StatusCode::OK);
    EXPECT_TRUE(temp.Has("root/real/x/y"));
    // Folders that exist already are not a failure.
    EXPECT_EQ(root.CreateFolders("alias/x/y"), StatusCode::OK);
    EXPECT_EQ(root.CreateFolders("out/x"), StatusCode::OutsideAllowedDirectory);
    EXPECT_FALSE(temp.Has("outside/x"));
    // A file as the last element and a file in the middle of the path give different statuses.
    EXPECT_EQ(root.CreateFolders("file"), StatusCode::DifferentObjectWithTheSameNameExists);
    EXPECT_EQ(root.CreateFolders("file/x"), StatusCode::FailedToCreateDirectory);
}

TEST(StorageRoot, AWorkingFolderIsNeverReachedThroughALink) {
    TempFolder temp;
    temp.MakeFolder("root");
    temp.MakeFolder("outside");
    temp.MakeLink("root/.brumet", temp.Path("outside"));
    const StorageRoot root(temp.Path("root"));
    FileDescriptor folder;
    EXPECT_NE(root.OpenWorkFolder(".brumet/tmp", folder), StatusCode::OK);
    EXPECT_FALSE(temp.Has("outside/tmp"));
    // This removes the link and not the folder it leads to. The same root object then succeeds, so
    // the earlier failure is not remembered.
    ASSERT_EQ(::unlink(temp.Path("root/.brumet").c_str()), 0);
    EXPECT_EQ(root.OpenWorkFolder(".brumet/tmp", folder), StatusCode::OK);
    EXPECT_TRUE(temp.Has("root/.brumet/tmp"));
}

// A share's object is opened beneath the storage folder: a link put in its
// place that leads out gives no root at all.
TEST(StorageRoot, AShareIsOpenedBeneathTheStorageFolder) {
    TempFolder temp;
    temp.MakeFile("storage/Shared/a.txt", "a");
    temp.MakeFile("outside/secret.txt", "secret");
    temp.MakeLink("storage/Escape", temp.Path("outside"));
    temp.MakeLink("storage/Inside", "Shared");
    const StorageRoot storage(temp.Path("storage"));
    FileDescriptor file;
    const StorageRoot shared = StorageRoot::Beneath(storage, temp.Path("storage/Shared"), "");
    EXPECT_EQ(shared.Open("a.txt", O_RDONLY, file), StatusCode::OK);
    // This link leads to a folder below storage, so it is followed.
    const StorageRoot linked = StorageRoot::Beneath(storage, temp.Path("storage/Inside"), "");
    EXPECT_EQ(linked.Open("a.txt", O_RDONLY, file), StatusCode::OK);
    // A share may also be a single file, which then is the root itself.
    const StorageRoot sharedFile =
        StorageRoot::Beneath(storage, temp.Path("storage/Shared/a.txt"), "");
    EXPECT_EQ(sharedFile.Open("", O_RDONLY, file), StatusCode::OK);
    const StorageRoot escaped = StorageRoot::Beneath(storage, temp.Path("storage/Escape"), "");
    // Beneath returns an object even on failure, so IsOpen has to tell; a later open on it gives
    // an error status.
    EXPECT_FALSE(escaped.IsOpen());
    EXPECT_NE(escaped.Open("secret.txt", O_RDONLY, file), StatusCode::OK);
}

TEST(StorageRoot, ARootReachedThroughALinkWorks) {
    TempFolder temp;
    temp.MakeFile("real/a.txt", "a");
    const std::string linked = temp.MakeLink("linked", temp.Path("real"));
    const StorageRoot root(linked);
    std::string relative;
    // Both spellings of the root are accepted, the link and the real path. "realm" only starts
    // like "real", so it is not below the root.
    ASSERT_TRUE(root.Relative(linked + "/a.txt", relative));
    EXPECT_EQ(relative, "a.txt");
    ASSERT_TRUE(root.Relative(temp.Path("real") + "/a.txt", relative));
    EXPECT_FALSE(root.Relative(temp.Path("realm/a.txt"), relative));
    FileDescriptor file;
    EXPECT_EQ(root.Open("a.txt", O_RDONLY, file), StatusCode::OK);
}

} // namespace
} // namespace tesra
