/*
 * Checks what a process can still do once it has entered the confinement. Each probe runs in a
 * forked child, so the test process itself stays unconfined, and the child's exit code or fatal
 * signal is the result compared. The fixture opens the source before the fork, and the child
 * inherits that descriptor. One test covers everyday library calls, one raw system calls run both
 * with and without confinement, and one writing through a descriptor opened earlier.
 */
#include "thumbnailer/Confinement.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesra {
namespace {

// What a probe run in a confined process ended with: its exit code, or
// 128 plus the signal that ended it.
int InConfinement(int source, const std::function<int()>& probe) {
    const pid_t child = ::fork();
    // 99 marks a confinement that could not be entered, a code no probe here returns. _exit skips
    // the exit handlers and stream flushing inherited from the test process.
    if (child == 0) ::_exit(EnterConfinement(source) ? probe() : 99);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A child killed by SIGABRT, signal 6, gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when the call failed as the filter makes it fail.
int Refused(long result) { return result < 0 && (errno == EACCES || errno == EPERM) ? 0 : 1; }

// How a raw call ended, run confined or not: 0 done, 1 refused as the
// filter refuses (EACCES, EPERM), 2 failed otherwise.
int RunCall(int source, bool confined, const std::function<long()>& call) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Unconfined runs skip this step and show that the call works with the same arguments.
        if (confined && !EnterConfinement(source)) ::_exit(99);
        // A successful execve does not return here: /bin/true takes over the child and ends it
        // with 0, which also reads as done. A missing file, failing with ENOENT, would give 2.
        const long result = call();
        ::_exit(result >= 0 ? 0 : (errno == EACCES || errno == EPERM) ? 1 : 2);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void* Nothing(void*) { return nullptr; }

// Gives each test a fresh folder holding the source and a neighbour file, with the source already
// open for reading. The descriptor is closed in TearDown, before the folder is removed with the
// fixture.
class Confinement : public ::testing::Test {
protected:
    void SetUp() override {
        // This text is 23 bytes long; the probes below compare against that number.
        temp.MakeFile("source.jpg", "the bytes of the source");
        temp.MakeFile("neighbour.txt", "a file beside it");
        source = ::open((temp.Path() + "/source.jpg").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(source, 0);
    }
    void TearDown() override { ::close(source); }

    test::TempFolder temp;
    int source = -1;
};

TEST_F(Confinement, TheSourceIsReadByItsNameAndNothingElseIsReached) {
    const std::string neighbour = temp.Path() + "/neighbour.txt";
    const std::string written = temp.Path() + "/written.txt";
    const struct {
        const char* what;
        std::function<int()> probe;
        int expected;
    } cases[] = {
        {"the source by its name, from its start",
         [] {
             char bytes[64] = {};
             // Opening twice shows that each open starts at the beginning. If the second shared
             // the first one's offset, its read would return 0 bytes instead of 23.
             for (int round = 0; round < 2; ++round) {
                 const int fd = ::open(ConfinedSourcePath(), O_RDONLY);
                 if (fd < 0 || ::read(fd, bytes, sizeof bytes - 1) != 23) return 1;
                 ::close(fd);
             }
             return std::strcmp(bytes, "the bytes of the source") == 0 ? 0 : 2;
         },
         0},
        {"another file", [&] { return Refused(::open(neighbour.c_str(), O_RDONLY)); }, 0},
        {"the source for writing", [] { return Refused(::open(ConfinedSourcePath(), O_RDWR)); }, 0},
        {"a new file", [&] { return Refused(::open(written.c_str(), O_WRONLY | O_CREAT, 0600)); },
         0},

        {"another file's status",
         [&] {
             // Looking a file up by name is refused, while the next case asks through the
             // inherited descriptor and must succeed.
             struct stat status {};
             return Refused(::stat(neighbour.c_str(), &status));
         },
         0},
        {"the source's own status",
         [&] {
             struct stat status {};
             return ::fstat(source, &status) == 0 && status.st_size == 23 ? 0 : 1;
         },
         0},
        {"a socket", [] { return Refused(::socket(AF_INET, SOCK_STREAM, 0)); }, 0},
        {"a local socket", [] { return Refused(::socket(AF_UNIX, SOCK_STREAM, 0)); }, 0},
        {"a program",
         [] {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             return Refused(::execve("/bin/true", argv, nullptr));
         },
         0},
        {"a process", [] { return Refused(::fork()); }, 0},
        {"a signal to another process", [] { return Refused(::kill(::getppid(), SIGTERM)); }, 0},
        {"a thread",
         [] {
             pthread_t thread;
             // Threads must keep working, unlike new processes: 1 means the thread could not be
             // created, 2 that it could not be joined.
             if (::pthread_create(&thread, nullptr, Nothing, nullptr) != 0) return 1;
             return ::pthread_join(thread, nullptr) == 0 ? 0 : 2;
         },
         0},
        {"a raised limit",
         [] {
             // Asks for unlimited CPU time as both the soft and the hard limit.
             const rlimit wide{RLIM_INFINITY, RLIM_INFINITY};
             return Refused(::setrlimit(RLIMIT_CPU, &wide));
         },
         0},
        {"its own end by abort",
         [] {
             // The signal abort raises must still end the process, so 134 is expected; the return
             // only gives the lambda its result type.
             std::abort();
             return 0;
         },
         128 + SIGABRT},
    };
    for (const auto& c : cases) {
        // The label tells which case failed, and the loop goes on to the others.
        EXPECT_EQ(InConfinement(source, c.probe), c.expected) << c.what;
    }
}

// Every way the kernel offers to open, create or run a file, called raw
// (not through the C library's wrappers): each works outside the
// confinement, and inside it each is refused by the filter, not failing for
// a reason of its own.
TEST_F(Confinement, EveryRawWayToOpenOrRunAFileIsRefused) {
    const std::string neighbour = temp.Path() + "/neighbour.txt";
    const std::string made = temp.Path() + "/made.txt";
    // Serves as the starting folder for openat and as the mount reference for open_by_handle_at.
    const int folder = ::open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // A handle of the neighbour, made beforehand, for the handle-based open.
    alignas(file_handle) unsigned char handleBytes[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(handleBytes);
    // The caller states the room available for the handle; the kernel replaces it with the size
    // used.
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    ASSERT_EQ(::name_to_handle_at(AT_FDCWD, neighbour.c_str(), handle, &mount, 0), 0);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    char* const envp[] = {nullptr};
    const struct {
        const char* what;
        std::function<long()> call;
    } calls[] = {
        {"open", [&] { return ::syscall(SYS_open, neighbour.c_str(), O_RDONLY); }},
        {"openat of a folder's entry",
         [&] { return ::syscall(SYS_openat, folder, "neighbour.txt", O_RDONLY); }},
        {"openat2",
         [&] {
             // Zeroed because openat2 rejects a non-zero mode when no file is to be created.
             open_how how{};
             how.flags = O_RDONLY;
             return ::syscall(SYS_openat2, AT_FDCWD, neighbour.c_str(), &how, sizeof how);
         }},
        {"creat", [&] { return ::syscall(SYS_creat, made.c_str(), 0600); }},
        {"name_to_handle_at",
         [&] {
             // A buffer of its own keeps the handle made above unchanged.
             alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
             auto* other = reinterpret_cast<file_handle*>(bytes);
             other->handle_bytes = MAX_HANDLE_SZ;
             int id = 0;
             return ::syscall(SYS_name_to_handle_at, AT_FDCWD, neighbour.c_str(), other, &id, 0);
         }},
        {"open_by_handle_at",
         [&] { return ::syscall(SYS_open_by_handle_at, folder, handle, O_RDONLY); }},
        {"execve", [&] { return ::syscall(SYS_execve, "/bin/true", argv, envp); }},
        {"execveat", [&] { return ::syscall(SYS_execveat, AT_FDCWD, "/bin/true", argv, envp, 0); }},
    };
    for (const auto& c : calls) {
        // Opening by handle needs a privilege the tests have as root only.
        const bool privileged = std::string(c.what) == "open_by_handle_at";
        // Without root the kernel itself refuses to open by handle, so the unconfined run is left
        // out.
        if (!privileged || ::geteuid() == 0) {
            EXPECT_EQ(RunCall(source, false, c.call), 0) << c.what << ", unconfined";
        }
        ::unlink(made.c_str());
        // The unlink above removed what an unconfined creat left, so a file found after this run
        // would come from the confined one. Exactly 1 is required, as 2 would mean the call failed
        // for another reason.
        EXPECT_EQ(RunCall(source, true, c.call), 1) << c.what << ", confined";
        EXPECT_FALSE(temp.Has("made.txt")) << c.what;
    }
    ::close(folder);
}

// A file already open for writing takes no byte: the file size limit is 0,
// and going over it ends the process.
TEST_F(Confinement, NothingIsWrittenToFiles) {
    // Opened before the fork, so the confined child already holds a writable descriptor and needs
    // no open of its own.
    const int open =
        ::open((temp.Path() + "/open.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(open, 0);
    // The probe's own codes, 1 for a byte written and 2 for a failed write, appear only if the
    // process survives the write.
    const int ended = InConfinement(source, [&] { return ::write(open, "x", 1) == 1 ? 1 : 2; });
    ::close(open);
    // SIGXFSZ is what the kernel sends for a write beyond the file size limit, and its default
    // action ends the process.
    EXPECT_EQ(ended, 128 + SIGXFSZ);
    EXPECT_EQ(temp.Read("open.txt"), "");
}

} // namespace
} // namespace tesra
