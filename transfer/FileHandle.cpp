/*
 * Holds one file for a transfer under two locks: an flock keeps other handles off the file, and
 * the mutex keeps calls on this handle from interleaving. Each way of opening ends in OpenLocked,
 * which stores the descriptor only once the flock is held; reads and writes then move its single
 * file position forward.
 */
#include "transfer/FileHandle.h"

#include "files/FolderOperations.h"
#include "files/PathNames.h"
#include "platform/DiskReserve.h"
#include "platform/PathText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

// LOCK_NB makes a file in use fail at once instead of stalling the caller. The mutex is taken
// here, so callers must not hold it already.
bool FileHandle::OpenLocked(int fd, int lock) {
    FileDescriptor file(fd);
    if (!file.IsValid() || ::flock(file.Get(), lock | LOCK_NB) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    fd_ = std::move(file);
    return true;
}

bool FileHandle::OpenForRead(const std::string& path) {
    if (!IsValidPathText(path)) return false;
    // Without blocking: a named pipe must not hold the link's thread.
    return OpenForRead(path,
                       FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

bool FileHandle::OpenForRead(const std::string& path, FileDescriptor file) {
    path_ = path;
    struct stat status {};
    // Checked on the open descriptor, not the path, so that the file examined is the one read.
    if (!file.IsValid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // Readers share the file with other readers; a writer holding it keeps
    // them out.
    return OpenLocked(file.Release(), LOCK_SH);
}

bool FileHandle::OpenForWrite(const std::string& path) {
    if (!IsValidPathText(path)) return false;
    EnsureFolder(GetParentPath(path));
    // O_TRUNC is left out on purpose: it would empty the file before the lock is held. O_NOFOLLOW
    // refuses a symbolic link as the last part of the path.
    return OpenForWrite(
        path,
        FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)));
}

bool FileHandle::OpenForWrite(const std::string& path, FileDescriptor file) {
    path_ = path;
    // Emptied only once the exclusive lock is held, so that a file in use by
    // another transfer is left whole.
    if (!OpenLocked(file.Release(), LOCK_EX)) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // Truncating does not move the position, and a descriptor opened by the caller may stand
    // anywhere; writing from there would leave a hole at the start.
    if (::ftruncate(fd_.Get(), 0) != 0 || ::lseek(fd_.Get(), 0, SEEK_SET) != 0) {
        fd_.Reset();
        return false;
    }
    writeBehind_ = WriteBehind();
    return true;
}

bool FileHandle::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fd_.IsValid();
}

bool FileHandle::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    return fd_.Reset();
}

uint64_t FileHandle::BytesLeft() const {
    std::lock_guard<std::mutex> guard(lock_);
    struct stat status {};
    if (!fd_.IsValid() || ::fstat(fd_.Get(), &status) != 0) return 0;
    const off_t position = ::lseek(fd_.Get(), 0, SEEK_CUR);
    // A file that shrank can end before the position; the unsigned result would then wrap to a
    // huge number.
    if (position < 0 || position >= status.st_size) return 0;
    return static_cast<uint64_t>(status.st_size - position);
}

bool FileHandle::ReadInto(char* buffer, size_t count, size_t& got) {
    got = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!fd_.IsValid()) return false;
    // One read may return less than asked, so it repeats until the buffer is full or the file
    // ends. The end is a success with a short count, and a download takes a count of 0 as end of
    // file.
    while (got < count) {
        const ssize_t n = ::read(fd_.Get(), buffer + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool FileHandle::Write(const std::string& data) { return Write(data.data(), data.size()); }

bool FileHandle::Write(const char* data, size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!fd_.IsValid()) return false;
    // Asked before the first byte goes out, so a refused block is never partly written.
    if (!LeavesReserveOn(fd_.Get(), size)) {
        // Given up at once and emptied, so that the space comes back
        // before the transfer ends.
        const int emptied = ::ftruncate(fd_.Get(), 0);
        static_cast<void>(emptied);
        writeFailed_ = true;
        return false;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd_.Get(), data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        // Blocks written before the error stay in the file; the flag marks them as incomplete, and
        // Close does not clear it.
        if (n <= 0) {
            writeFailed_ = true;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (!writeBehind_.Appended(fd_.Get(), size)) {
        writeFailed_ = true;
        return false;
    }
    return true;
}

bool FileHandle::HasFailedWrite() const {
    std::lock_guard<std::mutex> guard(lock_);
    return writeFailed_;
}

} // namespace tesra
