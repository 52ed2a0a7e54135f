#include "platform/WriteBehind.h"

#include <cerrno>
#include <fcntl.h>

namespace tesra {

namespace {

constexpr uint64_t kPageSize = 4096;

// Errors that mean written bytes will not reach the disk, as opposed to a
// file system that does not do early writes.
bool LostWrites(int error) { return error == EIO || error == ENOSPC || error == EDQUOT; }

} // namespace

bool WriteBehind::Appended(int fd, size_t size) {
    const uint64_t offset = end_;
    end_ += size;
    if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE) != 0) {
        return !LostWrites(errno);
    }
    if (end_ - settledTo_ <= kLag) return true;
    // Whole pages only, so that no page is dropped while half written.
    const uint64_t upTo = (end_ - kLag) / kPageSize * kPageSize;
    if (upTo <= settledTo_) return true;
    const auto from = static_cast<off_t>(settledTo_);
    const auto length = static_cast<off_t>(upTo - settledTo_);
    if (::sync_file_range(fd, from, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        return !LostWrites(errno);
    }
    ::posix_fadvise(fd, from, length, POSIX_FADV_DONTNEED);
    settledTo_ = upTo;
    return true;
}

} // namespace tesra
