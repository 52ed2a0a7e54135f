#include "files/CopyAside.h"

#include "files/HiddenNames.h"
#include "platform/DiskReserve.h"
#include "platform/WorkProgress.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tesra {

namespace {

constexpr size_t kCopyBlock = 1u << 20;

bool CopyByReading(int from, int to) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        NoteWork(static_cast<uint64_t>(got));
        // Checked as it goes: copies running at once share one reserve.
        if (!LeavesReserveOn(to, static_cast<uint64_t>(got)) ||
            !WriteAll(to, block.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
}

// What is left of the file to copy, at most 64 MiB: the next step's size.
size_t BytesLeft(int from) {
    constexpr size_t kMaxStep = kCopyBlock * 64;
    struct stat info {};
    const off_t at = ::lseek(from, 0, SEEK_CUR);
    if (at < 0 || ::fstat(from, &info) != 0 || info.st_size <= at) return 0;
    return std::min(kMaxStep, static_cast<size_t>(info.st_size - at));
}

// The kernel copies within itself where it can; other file systems are
// read and written in blocks. Each step keeps the volume's reserve.
bool CopyBytes(int from, int to) {
    for (;;) {
        // A step asks for a block at least: a file that grew meanwhile is
        // copied whole, and its end is found.
        const size_t left = BytesLeft(from);
        if (!LeavesReserveOn(to, left)) return false;
        const ssize_t n =
            ::copy_file_range(from, nullptr, to, nullptr, std::max(left, kCopyBlock), 0);
        if (n == 0) return true;
        if (n > 0) {
            NoteWork(static_cast<uint64_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return false;
        }
        return CopyByReading(from, to);
    }
}

} // namespace

StatusCode CopyAside(int source, int folder, std::string& aside, FileDescriptor& written) {
    struct stat info {};
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) return StatusCode::FailedToCopyFile;
    // A copy, like an upload, never takes the volume into its reserve.
    if (!LeavesReserveOn(folder, static_cast<uint64_t>(info.st_size))) {
        return StatusCode::FailedToCopyFile;
    }
    aside = HiddenIncompleteName();
    written.Reset(::openat(folder, aside.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           info.st_mode & 0777));
    if (!written.IsValid()) return StatusCode::FailedToCopyFile;
    if (::lseek(source, 0, SEEK_SET) != 0 || !CopyBytes(source, written.Get())) {
        written.Reset();
        ::unlinkat(folder, aside.c_str(), 0);
        return StatusCode::FailedToCopyFile;
    }
    return StatusCode::OK;
}

} // namespace tesra
