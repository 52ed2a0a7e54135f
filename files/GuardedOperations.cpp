#include "files/GuardedOperations.h"

#include "files/CopyOperations.h"
#include "files/EntryOperations.h"
#include "files/Hashing.h"
#include "files/MoveOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "platform/PathText.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The standard resolution for its status, then the resolved object's place
// below the root, which is where the operation acts.
StatusCode ResolveBeneath(const StorageRoot& root, const std::string& path, std::string& relative) {
    std::string resolved;
    const StatusCode status = ResolvePath(root.Text(), path, resolved);
    if (status != StatusCode::OK) return status;
    return root.IsOpen() && root.Relative(resolved, relative) ? StatusCode::OK
                                                              : StatusCode::InvalidPath;
}

// A destination's status by the path rules, then its place below the root.
StatusCode DestinationBeneath(const StorageRoot& root, const std::string& path,
                              std::string& relative) {
    if (!IsDestinationInside(path, root.Text()) || !root.IsOpen() ||
        !root.Relative(path, relative)) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    return StatusCode::OK;
}

StatusCode OpenRegularFile(const StorageRoot& root, const std::string& path, FileDescriptor& file,
                           StatusCode unreadable) {
    std::string relative;
    StatusCode status = ResolveBeneath(root, path, relative);
    if (status == StatusCode::OK) status = root.Open(relative, kReadFlags, file, unreadable);
    struct stat info {};
    if (status == StatusCode::OK && (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        file.Reset();
        status = unreadable;
    }
    return status;
}

} // namespace

StatusCode DescribeInRoot(const StorageRoot& root, const std::string& path, ObjectInfo& info) {
    std::string relative;
    FileDescriptor object;
    StatusCode status = root.Relative(path, relative) ? StatusCode::OK : StatusCode::InvalidPath;
    if (status == StatusCode::OK) status = root.Open(relative, O_PATH, object);
    struct stat described {};
    if (status == StatusCode::OK && ::fstat(object.Get(), &described) != 0) {
        status = StatusCode::ObjectDoesNotExist;
    }
    if (status != StatusCode::OK) {
        info.SetStatus(status);
        return status;
    }
    const std::string& base = IsInside(path, root.Text()) ? root.Text() : root.Canonical();
    return FillObjectInfo(described, GetFileName(path), ToStoragePath(RelativePath(path, base)),
                          info);
}

StatusCode ListInRoot(const std::string& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries) {
    entries.clear();
    std::string resolved;
    const StatusCode status = ResolvePath(root, folder, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    return ListFolder(resolved, CanonicalRoot(root), entries, recursive, filter);
}

StatusCode FillObjectInfoInRoot(const std::string& root, const std::string& path,
                                ObjectInfo& info) {
    std::string resolved;
    const StatusCode status = ResolvePath(root, path, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    return DescribeInRoot(StorageRoot(root), resolved, info);
}

StatusCode CreateFolderInRoot(const std::string& root, const std::string& path) {
    if (!IsValidPathText(path)) {
        return StatusCode::InvalidPath;
    }
    if (!IsDestinationInside(path, root)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    const StorageRoot opened(root);
    std::string relative;
    if (!opened.IsOpen() || !opened.Relative(path, relative)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    return opened.CreateFolders(relative);
}

StatusCode RemoveInRoot(const std::string& root, const std::string& path) {
    if (SamePathElements(NormalizePath(root), NormalizePath(path))) {
        return StatusCode::CannotRemoveRootDirectory;
    }
    const StorageRoot opened(root);
    std::string relative;
    StatusCode status = ResolveBeneath(opened, path, relative);
    if (status != StatusCode::OK) {
        return status;
    }
    // Texts such as /. or a/.. that resolve to the root itself.
    if (relative.empty()) {
        return StatusCode::CannotRemoveRootDirectory;
    }
    EntryAt entry;
    status = opened.OpenParent(relative, false, entry);
    if (status == StatusCode::OutsideAllowedDirectory) return status;
    if (status != StatusCode::OK) return StatusCode::OK; // gone meanwhile
    return RemoveEntryAt(entry.folder.Get(), entry.name);
}

namespace {

// A copy or a move: the source resolved inside the root, the destination
// checked through its nearest existing ancestor, both then reached beneath
// the root.
template <typename Operation>
StatusCode TransferInRoot(const std::string& root, const std::string& source,
                          const std::string& destination, Operation operation) {
    const StorageRoot opened(root);
    std::string from;
    std::string to;
    StatusCode status = ResolveBeneath(opened, source, from);
    if (status == StatusCode::OK) status = DestinationBeneath(opened, destination, to);
    if (status != StatusCode::OK) return status;
    return operation(opened, from, to);
}

} // namespace

StatusCode CopyInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(
        root, source, destination,
        [overwrite](const StorageRoot& opened, const std::string& from, const std::string& to) {
            return CopyWithin(opened, from, to, overwrite);
        });
}

StatusCode MoveInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(
        root, source, destination,
        [overwrite](const StorageRoot& opened, const std::string& from, const std::string& to) {
            return MoveWithin(opened, from, to, overwrite);
        });
}

StatusCode HashInRoot(const std::string& root, const std::string& path, std::string& hash) {
    hash.clear();
    FileDescriptor file;
    const StatusCode status =
        OpenRegularFile(StorageRoot(root), path, file, StatusCode::ObjectDoesNotExist);
    if (status != StatusCode::OK) return status;
    return HashDescriptor(file.Get(), hash) ? StatusCode::OK : StatusCode::ObjectDoesNotExist;
}

StatusCode OpenFileInRoot(const std::string& root, const std::string& path, FileDescriptor& file) {
    return OpenRegularFile(StorageRoot(root), path, file, StatusCode::FailedToOpenFileForRead);
}

} // namespace tesra
