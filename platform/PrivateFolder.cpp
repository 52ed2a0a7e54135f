/*
 * Makes a folder path level by level, then checks owner and mode on the opened descriptor, so the
 * checks concern the very folder handed out.
 */
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

constexpr mode_t kPrivate = 0700;

void MakeAncestors(const std::string& path) {
    // For "/a/b" this makes /a, then /a/b below. Failures, such as a folder already there, are
    // ignored because the open that follows decides.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), kPrivate);
    }
    ::mkdir(path.c_str(), kPrivate);
}

} // namespace

bool OpenPrivateFolder(const std::string& path, FileDescriptor& out) {
    if (path.empty() || path.front() != '/') return false;
    MakeAncestors(path);
    out.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!out.IsValid() || ::fstat(out.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
        ((info.st_mode & 07777) != kPrivate && ::fchmod(out.Get(), kPrivate) != 0)) {
        out.Reset();
        return false;
    }
    return true;
}

} // namespace tesra
