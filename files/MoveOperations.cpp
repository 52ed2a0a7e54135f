/*
 * Moves files and folders by renames relative to open folder descriptors, with a copy across
 * volumes for files. MoveWithin looks at the source and hands it to the folder or the file route;
 * a folder is merged into a destination that exists and renamed onto one that does not. Both
 * routes pass their result through Flushed. The functions for absolute paths run the same steps
 * with the whole file system as root and a journal of their own, and MoveFileTo, RenameFolder and
 * MergeFolder go straight to the inner steps without Flushed.
 */
#include "files/MoveOperations.h"

#include "files/AsideEntry.h"
#include "files/CrossVolumeMove.h"
#include "files/EntryOperations.h"
#include "files/PathNames.h"
#include "files/TransferDestination.h"
#include "platform/Flush.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tesra {

namespace {

// Follows links, so a link to a folder counts as a folder. A failed status gives false, and the
// entry is then treated as a file, whose rename reports the failure.
bool IsFolderAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The same name in the same folder: moving it onto itself changes nothing.
bool IsSameEntry(int from, const std::string& name, int to, const std::string& toName) {
    // Two descriptors can be open on one folder, so the folders are compared by device and inode,
    // and only when the names already match.
    struct stat first {};
    struct stat second {};
    return name == toName && ::fstat(from, &first) == 0 && ::fstat(to, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsOwnFolderAt(int folder, const std::string& name) {
    struct stat own {};
    return OwnStatusAt(folder, name, own) && S_ISDIR(own.st_mode);
}

// A move's new and old names on disk, for a power cut as for a kill.
StatusCode Flushed(StatusCode status, int from, int to) {
    // The receiving folder is flushed first: a power cut between the two flushes should then find
    // the new name on disk, even if the old one has not gone yet. A failed move flushes nothing
    // here.
    if (status == StatusCode::OK) {
        FlushFolder(to);
        FlushFolder(from);
    }
    return status;
}

StatusCode RenameFolderAt(int from, const std::string& name, int to, const std::string& toName) {
    // Refuses an existing destination atomically, as the platform's folder
    // rename is specified to.
    const int result = ::renameat2(from, name.c_str(), to, toName.c_str(), RENAME_NOREPLACE);
    // A taken name and a destination on another volume end in the same code; there is no copy step
    // for folders.
    return result == 0 ? StatusCode::OK : StatusCode::FailedToRenameDirectory;
}

StatusCode MergeFolderAt(OperationJournal& journal, const StorageRoot& root, int source,
                         int destination, bool overwrite) {
    std::vector<std::string> names;
    // The names are read in full before the first move, since changing a folder while reading it
    // can make entries be skipped or repeated.
    if (!ReadNamesAt(source, names)) return StatusCode::CannotAccessDirectory;
    for (const std::string& name : names) {
        if (root.CheckEntry(destination, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        // A subfolder moves whole in one rename and is not merged in turn: if its name is taken,
        // the result is FailedToRenameDirectory, even with overwrite, which applies to files. The
        // first failure ends the merge, and entries moved before it stay moved.
        const StatusCode status =
            IsFolderAt(source, name)
                ? RenameFolderAt(source, name, destination, name)
                : MoveFileAt(journal, source, name, destination, name, overwrite);
        if (status != StatusCode::OK) return status;
    }
    return StatusCode::OK;
}

StatusCode MoveFolderWithin(OperationJournal& journal, const StorageRoot& root, const EntryAt& from,
                            const std::string& destination, bool overwrite) {
    FileDescriptor into;
    const StatusCode found = root.Open(destination, O_PATH, into);
    if (found == StatusCode::OutsideAllowedDirectory) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    // The destination exists, so this is a merge. Failures other than OutsideAllowedDirectory fall
    // through to the rename below, which treats the destination as a free name.
    if (found == StatusCode::OK) {
        // O_NOFOLLOW makes the open fail if the folder has been swapped for a link since its
        // status was read.
        FileDescriptor source(::openat(from.folder.Get(), from.name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // An O_PATH descriptor can be neither read nor synced, so the same folder is opened again
        // through it. This also fails when the destination is a file.
        FileDescriptor target(::openat(into.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!source.IsValid()) return StatusCode::CannotAccessDirectory;
        if (!target.IsValid()) return StatusCode::FailedToMoveFile; // not a folder
        return Flushed(MergeFolderAt(journal, root, source.Get(), target.Get(), overwrite),
                       source.Get(), target.Get());
    }
    EntryAt to;
    const StatusCode status = root.OpenParent(destination, true, to);
    if (status == StatusCode::OutsideAllowedDirectory) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    if (status != StatusCode::OK) return StatusCode::FailedToRenameDirectory;
    return Flushed(RenameFolderAt(from.folder.Get(), from.name, to.folder.Get(), to.name),
                   from.folder.Get(), to.folder.Get());
}

StatusCode MoveFileWithin(OperationJournal& journal, const StorageRoot& root, const EntryAt& from,
                          const std::string& destination, bool overwrite) {
    EntryAt to;
    bool intoFolder = false;
    const StatusCode resolved = ResolveTransferDestination(
        root, destination, from.name, StatusCode::FailedToMoveFile, to, intoFolder);
    if (resolved != StatusCode::OK) return resolved;
    return Flushed(
        MoveFileAt(journal, from.folder.Get(), from.name, to.folder.Get(), to.name, overwrite),
        from.folder.Get(), to.folder.Get());
}

// A path form: both paths as entries of the whole file system, each held
// through its folder, then `operation` on them.
template <typename Operation>
StatusCode OnWholeEntries(const std::string& source, const std::string& destination,
                          bool makeFolders, StatusCode failure, Operation operation) {
    return OnWholeFileSystem(
        source, destination,
        [&](const StorageRoot& whole, const std::string& from, const std::string& to) {
            // Without this, RenameFolder onto the same path would be refused as a taken name. Only
            // equal text is caught here; for files, MoveFileAt also recognises one entry reached
            // by two spellings.
            if (from == to) return StatusCode::OK;
            EntryAt moved;
            EntryAt place;
            if (whole.OpenParent(from, false, moved) != StatusCode::OK ||
                whole.OpenParent(to, makeFolders, place) != StatusCode::OK) {
                return failure;
            }
            return operation(moved, place);
        });
}

} // namespace

StatusCode MoveFileAt(OperationJournal& journal, int from, const std::string& name, int to,
                      const std::string& toName, bool overwrite) {
    // Has to come before the presence check, which would otherwise report a file moved onto itself
    // without overwrite as ObjectAlreadyExists.
    if (IsSameEntry(from, name, to, toName)) return StatusCode::OK;
    if (!overwrite && IsPresentAt(to, toName)) return StatusCode::ObjectAlreadyExists;
    // The check above also covers another volume, where the rename may report EXDEV instead of a
    // taken name. RENAME_NOREPLACE covers a name that appears after the check: the rename then
    // fails with EEXIST and replaces nothing.
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(from, name.c_str(), to, toName.c_str(), flags) == 0) return StatusCode::OK;
    if (errno == EEXIST && !overwrite) return StatusCode::ObjectAlreadyExists;
    // Tested before IsOwnFolderAt, whose system calls may change errno.
    if (errno == EXDEV) return MoveAcrossVolumes(journal, from, name, to, toName, overwrite);
    // A file does not replace a folder in one rename: the folder goes aside.
    if (overwrite && IsOwnFolderAt(to, toName)) {
        return ReplaceFolderAt(journal, to, toName, [&] {
            // No replacing here either: whatever has taken the name since the folder went aside is
            // kept, and the move fails.
            return ::renameat2(from, name.c_str(), to, toName.c_str(), RENAME_NOREPLACE) == 0;
        });
    }
    return StatusCode::FailedToMoveFile;
}

StatusCode MoveWithin(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    EntryAt from;
    StatusCode status = root.OpenParent(source, false, from);
    struct stat info {};
    // The link itself is examined, so a link to a folder takes the file route and is moved as a
    // link.
    if (status == StatusCode::OK &&
        ::fstatat(from.folder.Get(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        status = StatusCode::ObjectDoesNotExist;
    }
    if (status != StatusCode::OK)
        return status == StatusCode::InvalidPath ? StatusCode::ObjectDoesNotExist : status;
    if (S_ISDIR(info.st_mode)) {
        return MoveFolderWithin(journal, root, from, destination, overwrite);
    }
    return MoveFileWithin(journal, root, from, destination, overwrite);
}

StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    // The destination is the exact new name. An existing folder there is not moved into: it gives
    // ObjectAlreadyExists or, with overwrite, is replaced by the file. MoveObject is the variant
    // that places a file inside an existing folder.
    return OnWholeEntries(source, destination, true, StatusCode::FailedToMoveFile,
                          [overwrite](const EntryAt& moved, const EntryAt& place) {
                              OperationJournal unrecorded;
                              return MoveFileAt(unrecorded, moved.folder.Get(), moved.name,
                                                place.folder.Get(), place.name, overwrite);
                          });
}

StatusCode RenameFolder(const std::string& source, const std::string& destination) {
    return OnWholeEntries(source, destination, false, StatusCode::FailedToRenameDirectory,
                          [](const EntryAt& moved, const EntryAt& place) {
                              return RenameFolderAt(moved.folder.Get(), moved.name,
                                                    place.folder.Get(), place.name);
                          });
}

StatusCode MergeFolder(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            // Comes first so that the open of the target below finds a folder whether or not one
            // existed before.
            if (whole.CreateFolders(to) != StatusCode::OK)
                return StatusCode::FailedToRenameDirectory;
            FileDescriptor sourceFolder;
            FileDescriptor target;
            if (whole.Open(from, O_RDONLY | O_DIRECTORY, sourceFolder) != StatusCode::OK) {
                return StatusCode::CannotAccessDirectory;
            }
            if (whole.Open(to, O_RDONLY | O_DIRECTORY, target) != StatusCode::OK) {
                return StatusCode::FailedToRenameDirectory;
            }
            OperationJournal unrecorded;
            return MergeFolderAt(unrecorded, whole, sourceFolder.Get(), target.Get(), overwrite);
        });
}

StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            OperationJournal unrecorded;
            return MoveWithin(unrecorded, whole, from, to, overwrite);
        });
}

} // namespace tesra
