/*
 * Checks the permissions of what uploads leave on disk, once for each umask in the list at the
 * end. The test creates the database, a pending upload, a new file and a replaced one, then
 * compares their modes. Last, it tries to open the working files as another user.
 */
#include "files/ShareStore.h"
#include "tests/support/Unprivileged.h"
#include "tests/transfer/TransferFixture.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {
namespace {

using test::HandlerEnd;

// Returns the permission bits of the path itself, without following a link. A failure gives 0,
// which matches none of the modes expected here.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Keeps a umask while it lives.
class Umask {
public:
    // umask sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process, so it would otherwise reach later tests.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

class WorkingFiles : public test::TransferFixture, public ::testing::WithParamInterface<mode_t> {
protected:
    void Upload(const std::string& path, const std::string& content, bool overwrite) {
        Begin(R"({"requestType": "Upload", "overwrite": ")" + std::string(overwrite ? "1" : "0") +
              R"(", "path": ")" + path + "\"}");
        harness->link.SendFrame(content);
        harness->link.SendRaw(MakeEndFrame());
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed) << path;
    }
};

// The program's working folder and what it holds are the user's alone,
// whatever the umask; uploads give the user's files the modes they expect.
TEST_P(WorkingFiles, ArePrivateWhateverTheUmask) {
    const Umask mask(GetParam());
    // The folders above are opened to all, so that only the modes of the working files and their
    // folder can stop the other user below.
    temp.OpenToEveryone();
    ::chmod(root.c_str(), 0777);
    ASSERT_EQ(ShareStore::InsertOne(Share("id", "/", false, true)), StatusCode::OK);
    ASSERT_EQ(StatusOf(Ask(R"({"requestType": "StartUpload", "path": "/pending.bin"})")), "OK");
    Upload("/new.txt", "new", false);
    const std::string kept = temp.MakeFile("storage/private.txt", "old");
    ::chmod(kept.c_str(), 0600);
    Upload("/private.txt", "replaced", true);

    // With umask 022 this is 0644, with umask 0 it is 0666.
    EXPECT_EQ(ModeOf(root + "/new.txt"), 0666 & ~GetParam());
    // Replacing a file keeps the mode it had, so a private file stays private.
    EXPECT_EQ(ModeOf(kept), 0600u);
    EXPECT_EQ(temp.Read("storage/private.txt"), "replaced");
    for (const char* folder : {"/.brumet", "/.brumet/tmp"}) {
        EXPECT_EQ(ModeOf(root + folder), 0700u) << folder;
    }
    std::vector<std::string> files = {root + "/.brumet/brumet.db"};
    for (const auto& entry : std::filesystem::directory_iterator(root + "/.brumet/tmp")) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // The exact count makes sure that the loops below have files to check.
    ASSERT_EQ(files.size(), 2u); // the database and the upload in progress
    for (const std::string& file : files)
        EXPECT_EQ(ModeOf(file), 0600u) << file;
    // Another user reads none of it.
    const int readable = test::RunUnprivileged([&] {
        int count = 0;
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd >= 0) {
                ++count;
                ::close(fd);
            }
        }
        return count;
    });
    EXPECT_EQ(readable, 0);
    Ask(R"({"requestType": "CancelUpload", "path": "/pending.bin"})");
}

INSTANTIATE_TEST_SUITE_P(Umasks, WorkingFiles, ::testing::Values(mode_t{022}, mode_t{0}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             return info.param == 0 ? std::string("Umask000")
                                                    : std::string("Umask022");
                         });

} // namespace
} // namespace tesra
