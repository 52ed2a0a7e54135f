#include "files/EntryOperations.h"

#include "files/HiddenNames.h"
#include "platform/FileDescriptor.h"
#include "platform/WorkProgress.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tesra {

namespace {

// How deep a removal descends: each level holds one descriptor open.
constexpr int kMaxDepth = 256;

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

StatusCode RemoveEntries(int folder, int top, int depth, size_t& lifted);

// One entry's own removal (a file, a link, an empty folder with
// AT_REMOVEDIR); OK when it is gone already.
StatusCode Unlink(int folder, const std::string& name, int flags) {
    const bool removed = ::unlinkat(folder, name.c_str(), flags) == 0 || errno == ENOENT;
    return removed ? StatusCode::OK : StatusCode::FailedToRemove;
}

StatusCode RemoveNamed(int folder, const std::string& name, int top, int depth, size_t& lifted) {
    struct stat own {};
    if (!OwnStatusAt(folder, name, own)) {
        return errno == ENOENT ? StatusCode::OK : StatusCode::FailedToRemove;
    }
    if (!S_ISDIR(own.st_mode)) return Unlink(folder, name, 0);
    if (depth >= kMaxDepth) {
        // Too deep to enter: lifted into the top folder, taken apart from there.
        if (::renameat2(folder, name.c_str(), top, HiddenRemovingName().c_str(),
                        RENAME_NOREPLACE) != 0) {
            return StatusCode::FailedToRemove;
        }
        ++lifted;
        return StatusCode::OK;
    }
    FileDescriptor inner(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.IsValid()) return StatusCode::FailedToRemove;
    const StatusCode status = RemoveEntries(inner.Get(), top, depth + 1, lifted);
    return status == StatusCode::OK ? Unlink(folder, name, AT_REMOVEDIR) : status;
}

StatusCode RemoveEntries(int folder, int top, int depth, size_t& lifted) {
    std::vector<std::string> names;
    if (!ReadNamesAt(folder, names)) return StatusCode::FailedToRemove;
    for (const std::string& name : names) {
        const StatusCode status = RemoveNamed(folder, name, top, depth, lifted);
        if (status != StatusCode::OK) return status;
    }
    return StatusCode::OK;
}

// A whole tree, however deep: folders too deep to enter are lifted into its
// top folder and removed from there in further passes, so no more than
// kMaxDepth descriptors are ever held.
StatusCode RemoveTree(int folder, const std::string& name) {
    struct stat own {};
    if (!OwnStatusAt(folder, name, own)) {
        return errno == ENOENT ? StatusCode::OK : StatusCode::FailedToRemove;
    }
    if (!S_ISDIR(own.st_mode)) return Unlink(folder, name, 0);
    FileDescriptor top(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.IsValid()) return StatusCode::FailedToRemove;
    for (size_t lifted = 1; lifted != 0;) {
        lifted = 0;
        const StatusCode status = RemoveEntries(top.Get(), top.Get(), 1, lifted);
        if (status != StatusCode::OK) return status;
    }
    return Unlink(folder, name, AT_REMOVEDIR);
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
            NoteWork(kWorkPerEntry);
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
    return RemoveTree(folder, name);
}

} // namespace tesra
