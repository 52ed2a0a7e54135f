/*
 * Writes the new text to a temporary file and renames it over the path. Only that rename touches
 * the path, so a failure before it leaves the old file as it was.
 */
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"
#include "platform/Flush.h"
#include "platform/WriteAll.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

bool ReplaceFileWhole(const std::string& path, const std::string& temporary,
                      const std::string& text, const std::function<void()>& beforeRename) {
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsValid()) {
        return false;
    }
    // O_CREAT's mode does not apply to a leftover temporary file, hence fchmod. Reset closes
    // before the rename, and its result counts because close can report a failed write.
    const bool written = ::fchmod(file.Get(), 0600) == 0 &&
                         WriteAll(file.Get(), text.data(), text.size()) &&
                         ::fsync(file.Get()) == 0 && file.Reset();
    if (written && beforeRename) {
        beforeRename();
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name on disk too: a power cut then finds the new file.
    return FlushParentFolder(path);
}

} // namespace tesra
