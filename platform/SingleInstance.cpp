#include "platform/SingleInstance.h"

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tesra {

namespace {

std::string LockPath(const std::string& name, const std::string& fallbackFolder) {
    const std::string folder = RuntimeFolder(fallbackFolder);
    MakeFolderTree(folder);
    return folder + "/" + name + ".lock";
}

} // namespace

std::string RuntimeFolder(const std::string& fallbackFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' ? runtime : fallbackFolder;
}

bool IsAnotherInstanceRunning(const std::string& name, const std::string& fallbackFolder) {
    const std::string path = LockPath(name, fallbackFolder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true; // no lock could be made: as when creating the mutex fails
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    // Kept open, and so locked, until the process ends.
    return false;
}

bool IsInstanceRunning(const std::string& name, const std::string& fallbackFolder) {
    const std::string path = LockPath(name, fallbackFolder);
    FileDescriptor lock(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock.IsValid()) {
        return false; // never made: nothing ever ran here
    }
    return ::flock(lock.Get(), LOCK_SH | LOCK_NB) != 0;
}

} // namespace tesra
