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

StorageCheck CheckStorageFolder(const std::string& folder) {
    if (folder.empty()) return Problem("No storage folder is chosen");
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return Problem(errno == ENOENT || errno == ENOTDIR
                           ? "The storage folder " + folder + " is missing"
                           : "The storage folder " + folder + " cannot be reached");
    }
    if (!S_ISDIR(info.st_mode)) return Problem(folder + " is not a folder");
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsValid()) return Problem("The storage folder " + folder + " cannot be read");
    struct statvfs volume {};
    const bool readOnly = ::fstatvfs(opened.Get(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
    if (readOnly || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return Problem("The storage folder " + folder + " cannot be written");
    }
    if (!LeavesReserveOn(opened.Get(), 0)) {
        return Problem("The disk of the storage folder " + folder + " is full");
    }
    return {};
}

} // namespace tesra
