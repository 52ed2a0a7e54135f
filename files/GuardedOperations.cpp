#include "files/GuardedOperations.h"

#include "files/CopyName.h"
#include "files/CopyOperations.h"
#include "files/EntryOperations.h"
#include "files/FolderWalk.h"
#include "files/MoveOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "platform/FileDescriptor.h"
#include "platform/Hashing.h"
#include "platform/PathText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The standard resolution for its status (against the root's canonical
// form, worked out once when the root was opened), then the resolved
// object's place below the root, which is where the operation acts. What
// lies outside the root never shows in the status: a path whose text
// climbs above the root is refused before anything is looked up, and a
// missing object is told from a way out only beneath the root.
StatusCode ResolveBeneath(const StorageRoot& root, const std::string& path, std::string& relative) {
    std::string lexical;
    if (!IsValidPathText(path)) return StatusCode::InvalidPath;
    if (!root.Relative(path, lexical)) return StatusCode::OutsideAllowedDirectory;
    std::string canonical;
    if (!CanonicalPath(path, canonical)) {
        FileDescriptor probe;
        return root.Open(lexical, O_PATH, probe, StatusCode::InvalidPath) ==
                       StatusCode::OutsideAllowedDirectory
                   ? StatusCode::OutsideAllowedDirectory
                   : StatusCode::InvalidPath;
    }
    if (!IsInside(canonical, root.Canonical())) return StatusCode::OutsideAllowedDirectory;
    return root.IsOpen() && root.Relative(canonical, relative) ? StatusCode::OK
                                                               : StatusCode::InvalidPath;
}

// The object `path` names itself, a link included: the folder that holds it
// resolved as above, its own name taken as it is. A link is acted on only
// while it leads somewhere beneath the root (or nowhere): one that leads
// out is refused as if followed, whether or not its target exists.
StatusCode ResolveEntryBeneath(const StorageRoot& root, const std::string& path,
                               std::string& relative) {
    std::string lexical;
    if (!IsValidPathText(path)) return StatusCode::InvalidPath;
    if (!root.Relative(path, lexical)) return StatusCode::OutsideAllowedDirectory;
    if (lexical.empty()) return ResolveBeneath(root, path, relative); // the root itself
    const size_t slash = lexical.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : lexical.substr(0, slash);
    const std::string name = lexical.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string folderBeneath;
    StatusCode status = ResolveBeneath(root, JoinPath(root.Text(), "/" + folder), folderBeneath);
    if (status != StatusCode::OK) return status;
    relative = folderBeneath.empty() ? name : folderBeneath + "/" + name;
    EntryAt entry;
    status = root.OpenParent(relative, false, entry);
    struct stat own {};
    if (status == StatusCode::OK && !OwnStatusAt(entry.folder.Get(), entry.name, own)) {
        status = StatusCode::InvalidPath;
    }
    if (status == StatusCode::OK && S_ISLNK(own.st_mode)) {
        FileDescriptor target;
        if (root.Open(relative, O_PATH, target) == StatusCode::OutsideAllowedDirectory) {
            status = StatusCode::OutsideAllowedDirectory;
        }
    }
    return status;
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

// The file is opened from its folder, which is checked first: a resolved
// path holds no link, so none is followed at the last step either.
StatusCode OpenResolvedFile(const StorageRoot& root, const std::string& relative,
                            FileDescriptor& file, StatusCode unreadable) {
    if (relative.empty()) return root.Open(relative, kReadFlags, file, unreadable); // a shared file
    EntryAt entry;
    const StatusCode status = root.OpenParent(relative, false, entry);
    if (status != StatusCode::OK) {
        return status == StatusCode::OutsideAllowedDirectory ? status : unreadable;
    }
    file.Reset(
        ::openat(entry.folder.Get(), entry.name.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
    return file.IsValid() ? StatusCode::OK : unreadable;
}

StatusCode OpenRegularFile(const StorageRoot& root, const std::string& path, FileDescriptor& file,
                           StatusCode unreadable, std::string* resolved = nullptr) {
    std::string relative;
    StatusCode status = ResolveBeneath(root, path, relative);
    if (status == StatusCode::OK) status = OpenResolvedFile(root, relative, file, unreadable);
    if (status == StatusCode::OK && resolved != nullptr) {
        *resolved = JoinPath(root.Canonical(), relative);
    }
    struct stat info {};
    if (status == StatusCode::OK && (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        file.Reset();
        status = unreadable;
    }
    return status;
}

// A copy or a move: the source resolved inside the root (a copy follows a
// link at its end, a move takes the link itself), the destination checked
// through its nearest existing ancestor, both then reached beneath the root.
template <typename Resolve, typename Operation>
StatusCode TransferInRoot(const StorageRoot& root, const std::string& source,
                          const std::string& destination, Resolve resolve, Operation operation) {
    std::string from;
    std::string to;
    StatusCode status = resolve(root, source, from);
    if (status == StatusCode::OK) status = DestinationBeneath(root, destination, to);
    if (status != StatusCode::OK) return status;
    return operation(from, to);
}

} // namespace

StatusCode ResolveInRoot(const StorageRoot& root, const std::string& path, std::string& resolved) {
    std::string relative;
    StatusCode status = ResolveBeneath(root, path, relative);
    if (status == StatusCode::OK && root.IsReserved(relative)) {
        status = StatusCode::OutsideAllowedDirectory;
    }
    resolved = status == StatusCode::OK ? JoinPath(root.Canonical(), relative) : std::string();
    return status;
}

void FreeCopyDestination(const StorageRoot& root, std::string& destination) {
    std::string relative;
    EntryAt place;
    if (!root.Relative(destination, relative)) return; // the transfer itself refuses it
    if (relative.empty()) {
        // The root itself is taken: its free name lies beside it, outside.
        destination =
            ChildPath(GetParentPath(destination), NumberedCopyName(GetFileName(destination), 1));
        return;
    }
    if (root.OpenParent(relative, false, place) != StatusCode::OK) return;
    // Taken: an object reached beneath the root, or a link leading out
    // (whose target, outside, is never looked at).
    FileDescriptor existing;
    const StatusCode found = root.Open(relative, O_PATH, existing);
    const bool taken = found == StatusCode::OK || (found == StatusCode::OutsideAllowedDirectory &&
                                                   IsPresentAt(place.folder.Get(), place.name));
    if (taken) {
        destination =
            ChildPath(GetParentPath(destination), UniqueCopyNameAt(place.folder.Get(), place.name));
    }
}

StorageRoot RootOf(const StorageContext& context) {
    // The program's own folders outside the working folder (its data, its
    // thumbnail cache) are out of reach too when the storage holds them.
    const auto reserving = [&context](StorageRoot root) {
        if (!context.dataFolder.empty()) root.Reserve(context.dataFolder);
        if (!context.thumbnailsFolder.empty()) root.Reserve(context.thumbnailsFolder);
        return root;
    };
    if (context.storageFolder.empty() || SamePathElements(context.root, context.storageFolder)) {
        return reserving(StorageRoot(context.root, context.workFolder));
    }
    // A share's object is opened beneath the storage folder, never by name.
    return reserving(
        StorageRoot::Beneath(reserving(StorageRoot(context.storageFolder, context.workFolder)),
                             context.root, context.workFolder));
}

OperationJournal JournalOf(const StorageContext& context) {
    if (context.storageFolder.empty() || context.workFolder.empty()) return OperationJournal();
    return OperationJournal(context.storageFolder, IntentsFolder(context.workFolder));
}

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

StatusCode ListInRoot(const StorageRoot& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries) {
    entries.clear();
    std::string relative;
    const StatusCode status = ResolveBeneath(root, folder, relative);
    if (status != StatusCode::OK) return status;
    if (root.IsReserved(relative)) return StatusCode::OutsideAllowedDirectory;
    return ListFolder(JoinPath(root.Canonical(), relative), root, entries, recursive, filter);
}

StatusCode FillObjectInfoInRoot(const StorageRoot& root, const std::string& path,
                                ObjectInfo& info) {
    std::string relative;
    const StatusCode status = ResolveBeneath(root, path, relative);
    if (status != StatusCode::OK) return status;
    return DescribeInRoot(root, JoinPath(root.Canonical(), relative), info);
}

StatusCode CreateFolderInRoot(const StorageRoot& root, const std::string& path) {
    if (!IsValidPathText(path)) {
        return StatusCode::InvalidPath;
    }
    std::string relative;
    if (!IsDestinationInside(path, root.Text()) || !root.IsOpen() ||
        !root.Relative(path, relative)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    return root.CreateFolders(relative);
}

StatusCode RemoveInRoot(const StorageRoot& root, const std::string& path) {
    if (SamePathElements(root.Text(), NormalizePath(path))) {
        return StatusCode::CannotRemoveRootDirectory;
    }
    std::string relative;
    StatusCode status = ResolveEntryBeneath(root, path, relative);
    if (status != StatusCode::OK) return status;
    // Texts such as /. or a/.. that resolve to the root itself.
    if (relative.empty()) return StatusCode::CannotRemoveRootDirectory;
    EntryAt entry;
    status = root.OpenParent(relative, false, entry);
    if (status == StatusCode::OutsideAllowedDirectory) return status;
    if (status != StatusCode::OK) {
        return errno == ENOENT ? StatusCode::OK : StatusCode::FailedToRemove; // OK: gone meanwhile
    }
    return RemoveEntryAt(entry.folder.Get(), entry.name);
}

StatusCode CopyInRoot(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(root, source, destination, ResolveBeneath,
                          [&](const std::string& from, const std::string& to) {
                              return CopyWithin(journal, root, from, to, overwrite);
                          });
}

StatusCode MoveInRoot(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(root, source, destination, ResolveEntryBeneath,
                          [&](const std::string& from, const std::string& to) {
                              return MoveWithin(journal, root, from, to, overwrite);
                          });
}

StatusCode HashInRoot(const StorageRoot& root, const std::string& path, std::string& hash,
                      KnownHashes* known) {
    hash.clear();
    FileDescriptor file;
    const StatusCode status = OpenRegularFile(root, path, file, StatusCode::ObjectDoesNotExist);
    if (status != StatusCode::OK) return status;
    struct stat info {};
    const bool identified = known != nullptr && ::fstat(file.Get(), &info) == 0;
    if (identified && known->Find(info, hash)) return StatusCode::OK;
    if (!HashDescriptor(file.Get(), hash)) return StatusCode::ObjectDoesNotExist;
    if (identified) known->Remember(info, hash);
    return StatusCode::OK;
}

StatusCode OpenFileInRoot(const StorageRoot& root, const std::string& path, FileDescriptor& file,
                          std::string* resolved) {
    return OpenRegularFile(root, path, file, StatusCode::FailedToOpenFileForRead, resolved);
}

} // namespace tesra
