/*
 * Holds a root folder open by descriptor and reaches objects through paths relative to it. A
 * caller turns a full path into a relative one with Relative, then passes that to Open, OpenParent
 * or CreateFolders, which all go through OpenAt. Reserved folders are tested first on the relative
 * path, then on the object or entry actually reached. Failures travel in errno, which
 * BeneathStatus turns into a status, so errno has to be read straight after the failed call.
 * OpenWorkFolder stands apart and walks down one element at a time.
 */
#include "files/StorageRoot.h"

#include <algorithm>

#include "files/PathElements.h"
#include "files/PathNames.h"
#include "files/ReservedFolders.h"
#include "files/StoragePath.h"
#include "platform/BeneathOpen.h"
#include "platform/PathText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

constexpr mode_t kFolderMode = 0755;

} // namespace

bool WholeRelatives(const StorageRoot& whole, const std::string& first, const std::string& second,
                    std::string& firstRelative, std::string& secondRelative) {
    // The leading "/" is tested first, because a path like "a/b" has no fixed place below the
    // whole file system.
    const auto absolute = [](const std::string& path) {
        return !path.empty() && path.front() == '/';
    };
    return absolute(first) && absolute(second) && whole.Relative(first, firstRelative) &&
           whole.Relative(second, secondRelative);
}

// EXDEV is also what OpenAt sets for a reserved folder, so both refusals give one answer. ENOENT
// with `missing` as InvalidPath gives InvalidPath.
StatusCode BeneathStatus(int error, StatusCode missing) {
    return error == EXDEV ? StatusCode::OutsideAllowedDirectory : missing;
}

StorageRoot::StorageRoot(const std::string& root, const std::string& reserved)
    : text_(NormalizePath(root)) {
    // text_ keeps the root as named while canonical_ has links resolved; Relative accepts paths
    // written in either form.
    canonical_ = CanonicalRoot(root);
    if (!IsValidPathText(canonical_)) return;
    // O_PATH needs no read permission on the object and opens a file as well as a folder, so the
    // type has to be tested below.
    folder_.Reset(::open(canonical_.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (!folder_.IsValid() || ::fstat(folder_.Get(), &info) != 0) return;
    if (!reserved.empty()) Reserve(reserved);
    if (S_ISDIR(info.st_mode)) return;
    // A shared file is a root too: it is held through its folder, and only
    // the root itself can be reached beneath it.
    fileName_ = GetFileName(canonical_);
    // For a root "/data/a.txt", fileName_ is "a.txt" and folder_ now holds "/data".
    folder_.Reset(::open(GetParentPath(canonical_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

StorageRoot StorageRoot::Whole() {
    StorageRoot whole;
    // Unconfined makes OpenAt use plain openat, with ".." and links resolved as usual, and makes
    // Reserve do nothing.
    whole.confined_ = false;
    whole.text_ = whole.canonical_ = "/";
    whole.folder_.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return whole;
}

// Returns a descriptor the caller must own, or -1 with errno telling why.
int StorageRoot::OpenAt(const std::string& relative, int flags) const {
    if (!fileName_.empty()) {
        if (relative.empty())
            return ::openat(folder_.Get(), fileName_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        // Nothing can lie below a file, so this gives the error the kernel uses for a path that
        // runs through one.
        errno = ENOTDIR;
        return -1;
    }
    if (!confined_) {
        return ::openat(folder_.Get(), relative.empty() ? "." : relative.c_str(),
                        flags | O_CLOEXEC);
    }
    FileDescriptor opened(OpenBeneath(folder_.Get(), canonical_, relative, flags));
    // Whatever way led there, nothing in a reserved folder is handed out.
    if (opened.IsValid() && reserved_.HasFoldersBelowRoot() &&
        reserved_.IsOpenedInReserved(opened.Get())) {
        // BeneathStatus turns EXDEV into OutsideAllowedDirectory. The descriptor was not released,
        // so it closes on return.
        errno = EXDEV;
        return -1;
    }
    return opened.Release();
}

StorageRoot StorageRoot::Beneath(const StorageRoot& outer, const std::string& root,
                                 const std::string& reserved) {
    StorageRoot inner;
    // Both forms start as the given text; KernelPath then replaces canonical_ with the place where
    // the opened object really is.
    inner.text_ = inner.canonical_ = NormalizePath(root);
    std::string relative;
    FileDescriptor opened;
    struct stat info {};
    if (!outer.Relative(root, relative) || outer.Open(relative, O_PATH, opened) != StatusCode::OK ||
        ::fstat(opened.Get(), &info) != 0 || !KernelPath(opened.Get(), inner.canonical_)) {
        return inner; // not open: every operation fails
    }
    if (S_ISDIR(info.st_mode)) {
        inner.folder_ = std::move(opened);
    } else {
        // A shared file: held through its folder, found beneath `outer` too.
        EntryAt entry;
        // The relative path is worked out again from the canonical form, because a link's parent
        // need not be the file's parent. If "share" links to "docs/a.txt", this holds "docs" and
        // the name "a.txt".
        if (!outer.Relative(inner.canonical_, relative) ||
            outer.OpenParent(relative, false, entry) != StatusCode::OK) {
            return inner;
        }
        inner.folder_ = std::move(entry.folder);
        inner.fileName_ = entry.name;
    }
    if (!reserved.empty()) inner.Reserve(reserved);
    return inner;
}

void StorageRoot::Reserve(const std::string& reserved) {
    // folder_ must be set before this is called: on a root that is not open the request is dropped
    // without a word.
    if (folder_.IsValid() && confined_) ReserveCanonical(CanonicalRoot(reserved));
}

void StorageRoot::ReserveCanonical(const std::string& reserved) {
    reserved_.Add(folder_.Get(), canonical_, reserved);
}

bool StorageRoot::IsReserved(const std::string& relative) const {
    return reserved_.Covers(relative);
}

StatusCode StorageRoot::CheckEntry(int folder, const std::string& name) const {
    // The first test is for the entry itself, the second for a reserved folder somewhere below it.
    return reserved_.IsReservedEntry(folder, name) || reserved_.HoldsReserved(folder, name)
               ? StatusCode::OutsideAllowedDirectory
               : StatusCode::OK;
}

bool StorageRoot::IsReservedEntry(int folder, const std::string& name) const {
    return reserved_.IsReservedEntry(folder, name);
}

bool StorageRoot::IsInReserved(int folder) const { return reserved_.IsInReserved(folder); }

bool StorageRoot::Relative(const std::string& path, std::string& relative) const {
    // With a root named "/s" that links to "/mnt/d", both "/s/a" and "/mnt/d/a" give "a".
    return ElementsBelow(path, text_, relative) || ElementsBelow(path, canonical_, relative);
}

StatusCode StorageRoot::Open(const std::string& relative, int flags, FileDescriptor& out,
                             StatusCode missing) const {
    // This return and the next leave `out` untouched; after a failed open it is invalid instead.
    if (!IsOpen() || !IsValidPathText(relative)) return missing;
    if (IsReserved(relative)) return StatusCode::OutsideAllowedDirectory;
    out.Reset(OpenAt(relative, flags));
    return out.IsValid() ? StatusCode::OK : BeneathStatus(errno, missing);
}

StatusCode StorageRoot::OpenParent(const std::string& relative, bool create, EntryAt& out) const {
    std::string parent;
    // "a/b/c" splits into "a/b" and "c"; for a plain "c" the parent is "", the root itself.
    SplitLast(relative, parent, out.name);
    if (out.name.empty()) return StatusCode::InvalidPath; // the root has no parent here
    if (IsReserved(relative)) return StatusCode::OutsideAllowedDirectory;
    if (create) {
        const StatusCode made = CreateFolders(parent);
        if (made != StatusCode::OK) return made;
    }
    const StatusCode opened =
        Open(parent, O_PATH | O_DIRECTORY, out.folder, StatusCode::InvalidPath);
    // The path test above sees only the text; this one catches a reserved folder reached another
    // way. On a refusal `out` still holds the open folder, so callers must go by the status.
    return opened == StatusCode::OK ? CheckEntry(out.folder.Get(), out.name) : opened;
}

StatusCode StorageRoot::CreateFolders(const std::string& relative) const {
    if (!IsOpen() || !IsValidPathText(relative)) return StatusCode::InvalidPath;
    if (IsReserved(relative)) return StatusCode::OutsideAllowedDirectory;
    FileDescriptor folder;
    // Each step resolved from the root again, so a link on the way is
    // followed only while it stays beneath it.
    for (size_t end = 0; end != std::string::npos;) {
        // For "a/b" the prefixes are "a", then "a/b", where `end` becomes npos and ends the loop.
        // For "" the single prefix is the root itself.
        end = relative.find('/', end + 1);
        const std::string prefix = relative.substr(0, end);
        folder.Reset(OpenAt(prefix, O_PATH | O_DIRECTORY));
        if (folder.IsValid()) continue;
        // A file at "a/b" gives DifferentObjectWithTheSameNameExists when "a/b" is asked for, but
        // FailedToCreateDirectory when "a/b/c" is, since it then only blocks the way.
        if (errno == ENOTDIR) {
            return end == std::string::npos ? StatusCode::DifferentObjectWithTheSameNameExists
                                            : StatusCode::FailedToCreateDirectory;
        }
        if (errno != ENOENT) return BeneathStatus(errno, StatusCode::FailedToCreateDirectory);
        EntryAt entry;
        std::string above;
        SplitLast(prefix, above, entry.name);
        entry.folder.Reset(OpenAt(above, O_PATH | O_DIRECTORY));
        if (!entry.folder.IsValid())
            return BeneathStatus(errno, StatusCode::FailedToCreateDirectory);
        // Checked before mkdirat, so that a reserved folder which does not exist yet is not
        // created by a request.
        const StatusCode allowed = CheckEntry(entry.folder.Get(), entry.name);
        if (allowed != StatusCode::OK) return allowed;
        // EEXIST is accepted because something else may have made the entry since the lookup; the
        // open below decides whether it is a folder.
        if (::mkdirat(entry.folder.Get(), entry.name.c_str(), kFolderMode) != 0 &&
            errno != EEXIST) {
            return StatusCode::FailedToCreateDirectory;
        }
        folder.Reset(OpenAt(prefix, O_PATH | O_DIRECTORY));
        if (!folder.IsValid()) {
            return errno == ENOTDIR ? StatusCode::DifferentObjectWithTheSameNameExists
                                    : BeneathStatus(errno, StatusCode::FailedToCreateDirectory);
        }
    }
    return StatusCode::OK;
}

StatusCode StorageRoot::OpenWorkFolder(const std::string& relative, FileDescriptor& out) const {
    // Works on a duplicate, so that resetting `out` at each step does not close the root's own
    // descriptor. A closed root fails here and ends as FailedToCreateDirectory.
    out.Reset(::fcntl(folder_.Get(), F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (out.IsValid() && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        // Refused because ".." would climb back out of the folder just opened.
        if (name == "..") return StatusCode::InvalidPath;
        ::mkdirat(out.Get(), name.c_str(), 0700);
        // The mkdirat result is not needed: an existing folder is normal, and other failures show
        // up here. O_RDONLY is used because fchmod does not work on an O_PATH descriptor. The old
        // folder stays open until the new one has been looked up.
        out.Reset(
            ::openat(out.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Private whatever the umask, and whatever made it before.
        if (out.IsValid() && ::fchmod(out.Get(), 0700) != 0) out.Reset();
    }
    return out.IsValid() ? StatusCode::OK : StatusCode::FailedToCreateDirectory;
}

} // namespace tesra
