#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tesra {

bool IsAnotherInstanceRunning(const std::string& name, const std::string& fallbackFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : fallbackFolder;
    MakeFolderTree(folder);
    const std::string path = folder + "/" + name + ".lock";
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

} // namespace tesra
