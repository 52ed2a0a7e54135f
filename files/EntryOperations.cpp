#include "files/EntryOperations.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tesra {

namespace {

// Deeper trees are not walked: each level holds one descriptor open.
constexpr int kMaxDepth = 256;

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

StatusCode RemoveTree(int folder, const std::string& name, int depth) {
    struct stat own {};
    if (!OwnStatusAt(folder, name, own)) {
        return errno == ENOENT ? StatusCode::OK : StatusCode::FailedToRemove;
    }
    if (!S_ISDIR(own.st_mode)) {
        const bool removed = ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
        return removed ? StatusCode::OK : StatusCode::FailedToRemove;
    }
    if (depth > kMaxDepth) return StatusCode::FailedToRemove;
    FileDescriptor inner(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!inner.IsValid() || !ReadNamesAt(inner.Get(), names)) return StatusCode::FailedToRemove;
    for (const std::string& child : names) {
        const StatusCode status = RemoveTree(inner.Get(), child, depth + 1);
        if (status != StatusCode::OK) return status;
    }
    const bool removed = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    return removed ? StatusCode::OK : StatusCode::FailedToRemove;
}

} // namespace

bool ReadNamesAt(int folder, std::vector<std::string>& names) {
    names.clear();
    // The stream gets a descriptor of its own, opened anew so that its
    // reading position starts at the beginning.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, FolderCloser> stream(own >= 0 ? ::fdopendir(own) : nullptr);
    if (!stream) {
        if (own >= 0) ::close(own);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) return errno == 0;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
}

bool OwnStatusAt(int folder, const std::string& name, struct stat& out) {
    return ::fstatat(folder, name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsPresentAt(int folder, const std::string& name) {
    struct stat own {};
    return OwnStatusAt(folder, name, own);
}

StatusCode RemoveEntryAt(int folder, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return StatusCode::InvalidPath;
    return RemoveTree(folder, name, 0);
}

} // namespace tesra
