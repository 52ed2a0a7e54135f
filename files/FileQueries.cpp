/*
 * Answers questions about a path from one status call each, and sets a file's modification time.
 * Two helpers check the path text and choose between following a link and looking at the link
 * itself. Nothing is kept between calls, so an answer may be out of date by the time it is used.
 */
#include "files/FileQueries.h"

#include "platform/PathText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tesra {

namespace {

bool StatFollowing(const std::string& path, struct stat& info) {
    return IsValidPathText(path) && ::stat(path.c_str(), &info) == 0;
}

bool StatLink(const std::string& path, struct stat& info) {
    return IsValidPathText(path) && ::lstat(path.c_str(), &info) == 0;
}

} // namespace

// A failed status call of whatever cause, such as a folder that may not be searched, also reads as
// false.
bool Exists(const std::string& path) {
    struct stat info {};
    return StatFollowing(path, info);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return StatFollowing(path, info) && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return StatFollowing(path, info) && S_ISDIR(info.st_mode);
}

bool IsPresent(const std::string& path) {
    struct stat info {};
    return StatLink(path, info);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return StatLink(path, info) && S_ISLNK(info.st_mode);
}

StatusCode GetFileSize(const std::string& path, uint64_t& size) {
    // Cleared first, so a failure leaves 0 and not an old value.
    size = 0;
    if (path.empty()) return StatusCode::InvalidPath;
    struct stat info {};
    if (!StatFollowing(path, info)) return StatusCode::ObjectDoesNotExist;
    if (!S_ISREG(info.st_mode)) return StatusCode::NotAFile;
    // A negative size would turn into a huge number in the cast below.
    if (info.st_size < 0) return StatusCode::FailedToGetFileSize;
    size = static_cast<uint64_t>(info.st_size);
    return StatusCode::OK;
}

StatusCode GetSpaceInfo(const std::string& path, uint64_t& capacity, uint64_t& free) {
    capacity = 0;
    free = 0;
    struct statvfs volume {};
    if (!IsValidPathText(path) || ::statvfs(path.c_str(), &volume) != 0) {
        return StatusCode::FailedToGetSpaceInfo;
    }
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. The cast
    // makes the product 64 bits wide.
    capacity = static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize;
    // f_bfree includes blocks the file system reserves for privileged users.
    free = static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
    return StatusCode::OK;
}

bool GetLastModified(const std::string& path, uint64_t& seconds) {
    struct stat info {};
    // Times before 1970 are refused, as they would wrap in the unsigned result; `seconds` is then
    // left untouched.
    if (!StatFollowing(path, info) || info.st_mtim.tv_sec < 0) {
        return false;
    }
    seconds = static_cast<uint64_t>(info.st_mtim.tv_sec);
    return true;
}

StatusCode SetLastModified(const std::string& path, int64_t seconds) {
    if (path.empty()) return StatusCode::InvalidPath;
    struct stat info {};
    if (!StatFollowing(path, info)) return StatusCode::ObjectDoesNotExist;
    if (!S_ISREG(info.st_mode)) return StatusCode::NotAFile;
    // The first element is the access time, which UTIME_OMIT leaves alone; the second sets the
    // modification time with no fraction of a second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return StatusCode::FailedToSetLastChanged;
    }
    return StatusCode::OK;
}

} // namespace tesra
