#include "platform/Flush.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tesra {

namespace {

bool Synced(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Special and some network file systems keep no folder on disk.
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

} // namespace

bool FlushFile(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool FlushParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.IsValid() && Synced(opened.Get());
}

bool FlushFolder(int folder) {
    // A descriptor opened only as a path cannot be flushed: the folder is
    // opened for reading through it.
    const FileDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.IsValid() && Synced(readable.Get());
}

} // namespace tesra
