/*
 * Decides whether the storage folder can be served and, if not, gives the first reason found in
 * words fit for the owner. The checks run from opening the folder to write access to free space,
 * all on one descriptor.
 */
#include "files/StorageCheck.h"

#include "platform/DiskReserve.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tesra {

namespace {

StorageCheck Problem(const std::string& reason) { return {false, reason}; }

} // namespace

// Looked at once, through one descriptor: what is found missing, read and
// written is the same folder.
StorageCheck CheckStorageFolder(const std::string& folder) {
    if (folder.empty()) return Problem("No storage folder is chosen");
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsValid()) {
        // Why it cannot be opened, in the owner's words.
        const int error = errno;
        // A failing stat overwrites errno, which is why the open's error was saved first.
        struct stat info {};
        const bool there = ::stat(folder.c_str(), &info) == 0;
        if (!there) {
            return Problem(error == ENOENT || error == ENOTDIR
                               ? "The storage folder " + folder + " is missing"
                               : "The storage folder " + folder + " cannot be reached");
        }
        if (!S_ISDIR(info.st_mode)) return Problem(folder + " is not a folder");
        return Problem("The storage folder " + folder + " cannot be read");
    }
    struct statvfs volume {};
    // A failed fstatvfs is not taken as read-only; the access check then decides.
    const bool readOnly = ::fstatvfs(opened.Get(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
    // Creating entries in a folder needs both write and search permission, asked here for the
    // effective user.
    if (readOnly || ::faccessat(opened.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return Problem("The storage folder " + folder + " cannot be written");
    }
    // Zero bytes asks whether the reserve is already used up.
    if (!LeavesReserveOn(opened.Get(), 0)) {
        return Problem("The disk of the storage folder " + folder + " is full");
    }
    return {};
}

} // namespace tesra
