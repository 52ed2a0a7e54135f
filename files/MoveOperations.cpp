#include "files/MoveOperations.h"

#include "files/CopyName.h"
#include "files/CopyOperations.h"
#include "files/EntryOperations.h"
#include "files/PathNames.h"
#include "platform/Logging.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tesra {

namespace {

bool IsFolderAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The same name in the same folder: moving it onto itself changes nothing.
bool IsSameEntry(int from, const std::string& name, int to, const std::string& toName) {
    struct stat first {};
    struct stat second {};
    return name == toName && ::fstat(from, &first) == 0 && ::fstat(to, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsOwnFolderAt(int folder, const std::string& name) {
    struct stat own {};
    return OwnStatusAt(folder, name, own) && S_ISDIR(own.st_mode);
}

// Replaces the folder `name` of `to` with what `place` puts there: the
// folder is moved aside under a hidden name first and removed only once
// `place` succeeded; a failure gives it its name back. What cannot be
// removed of it stays hidden rather than being lost half-way.
template <typename Place> StatusCode ReplaceFolderAt(int to, const std::string& name, Place place) {
    const std::string aside = HiddenPartialName();
    if (::renameat2(to, name.c_str(), to, aside.c_str(), RENAME_NOREPLACE) != 0) {
        return StatusCode::FailedToMoveFile;
    }
    if (!place()) {
        if (::renameat2(to, aside.c_str(), to, name.c_str(), RENAME_NOREPLACE) != 0) {
            // Its name was taken meanwhile: it stays whole, under the hidden name.
            LOG(error) << "A folder could not be given its name back: " << aside;
        }
        return StatusCode::FailedToMoveFile;
    }
    if (RemoveEntryAt(to, aside) != StatusCode::OK) {
        LOG(error) << "The replaced folder could not be removed whole";
    }
    return StatusCode::OK;
}

// The source is first claimed under a hidden name, so that what is removed
// at the end is the file that was copied, not one put under its name
// meanwhile; a failure gives it its name back.
StatusCode MoveAcrossVolumes(int from, const std::string& name, int to, const std::string& toName,
                             bool overwrite) {
    const std::string claimed = HiddenPartialName();
    if (::renameat2(from, name.c_str(), from, claimed.c_str(), RENAME_NOREPLACE) != 0) {
        return StatusCode::FailedToMoveFile;
    }
    FileDescriptor source(
        ::openat(from, claimed.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    std::string aside;
    bool placed = source.IsValid() && CopyAside(source.Get(), to, aside) == StatusCode::OK;
    if (placed) {
        const auto rename = [&] {
            return ::renameat2(to, aside.c_str(), to, toName.c_str(),
                               overwrite ? 0 : RENAME_NOREPLACE) == 0;
        };
        placed = overwrite && IsOwnFolderAt(to, toName)
                     ? ReplaceFolderAt(to, toName, rename) == StatusCode::OK
                     : rename();
        if (!placed) ::unlinkat(to, aside.c_str(), 0);
    }
    if (!placed) {
        ::renameat2(from, claimed.c_str(), from, name.c_str(), RENAME_NOREPLACE);
        return StatusCode::FailedToMoveFile;
    }
    return ::unlinkat(from, claimed.c_str(), 0) == 0 ? StatusCode::OK
                                                     : StatusCode::FailedToMoveFile;
}

StatusCode RenameFolderAt(int from, const std::string& name, int to, const std::string& toName) {
    // Refuses an existing destination atomically, as the platform's folder
    // rename is specified to.
    const int result = ::renameat2(from, name.c_str(), to, toName.c_str(), RENAME_NOREPLACE);
    return result == 0 ? StatusCode::OK : StatusCode::FailedToRenameDirectory;
}

StatusCode MergeFolderAt(const StorageRoot& root, int source, int destination, bool overwrite) {
    std::vector<std::string> names;
    if (!ReadNamesAt(source, names)) return StatusCode::CannotAccessDirectory;
    for (const std::string& name : names) {
        if (root.CheckEntry(destination, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        const StatusCode status = IsFolderAt(source, name)
                                      ? RenameFolderAt(source, name, destination, name)
                                      : MoveFileAt(source, name, destination, name, overwrite);
        if (status != StatusCode::OK) return status;
    }
    return StatusCode::OK;
}

StatusCode MoveFolderWithin(const StorageRoot& root, const EntryAt& from,
                            const std::string& destination, bool overwrite) {
    FileDescriptor into;
    const StatusCode found = root.Open(destination, O_PATH, into);
    if (found == StatusCode::OutsideAllowedDirectory) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    if (found == StatusCode::OK) {
        FileDescriptor source(::openat(from.folder.Get(), from.name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor target(::openat(into.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!source.IsValid()) return StatusCode::CannotAccessDirectory;
        if (!target.IsValid()) return StatusCode::FailedToMoveFile; // not a folder
        return MergeFolderAt(root, source.Get(), target.Get(), overwrite);
    }
    EntryAt to;
    const StatusCode status = root.OpenParent(destination, true, to);
    if (status == StatusCode::OutsideAllowedDirectory) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    if (status != StatusCode::OK) return StatusCode::FailedToRenameDirectory;
    return RenameFolderAt(from.folder.Get(), from.name, to.folder.Get(), to.name);
}

StatusCode MoveFileWithin(const StorageRoot& root, const EntryAt& from,
                          const std::string& destination, bool overwrite) {
    EntryAt to;
    if (root.Open(destination, O_PATH | O_DIRECTORY, to.folder) == StatusCode::OK) {
        to.name = from.name;
        if (root.CheckEntry(to.folder.Get(), to.name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
    } else {
        const StatusCode status = root.OpenParent(destination, true, to);
        if (status == StatusCode::OutsideAllowedDirectory) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        if (status != StatusCode::OK) return StatusCode::FailedToMoveFile;
    }
    return MoveFileAt(from.folder.Get(), from.name, to.folder.Get(), to.name, overwrite);
}

// A path form: both paths as entries of the whole file system, each held
// through its folder, then `operation` on them.
template <typename Operation>
StatusCode OnWholeEntries(const std::string& source, const std::string& destination,
                          bool makeFolders, StatusCode failure, Operation operation) {
    return OnWholeFileSystem(
        source, destination,
        [&](const StorageRoot& whole, const std::string& from, const std::string& to) {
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

StatusCode MoveFileAt(int from, const std::string& name, int to, const std::string& toName,
                      bool overwrite) {
    if (IsSameEntry(from, name, to, toName)) return StatusCode::OK;
    if (!overwrite && IsPresentAt(to, toName)) return StatusCode::ObjectAlreadyExists;
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(from, name.c_str(), to, toName.c_str(), flags) == 0) return StatusCode::OK;
    if (errno == EEXIST && !overwrite) return StatusCode::ObjectAlreadyExists;
    if (errno == EXDEV) return MoveAcrossVolumes(from, name, to, toName, overwrite);
    // A file does not replace a folder in one rename: the folder goes aside.
    if (overwrite && IsOwnFolderAt(to, toName)) {
        return ReplaceFolderAt(to, toName, [&] {
            return ::renameat2(from, name.c_str(), to, toName.c_str(), RENAME_NOREPLACE) == 0;
        });
    }
    return StatusCode::FailedToMoveFile;
}

StatusCode MoveWithin(const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    EntryAt from;
    StatusCode status = root.OpenParent(source, false, from);
    struct stat info {};
    if (status == StatusCode::OK &&
        ::fstatat(from.folder.Get(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        status = StatusCode::ObjectDoesNotExist;
    }
    if (status != StatusCode::OK)
        return status == StatusCode::InvalidPath ? StatusCode::ObjectDoesNotExist : status;
    if (S_ISDIR(info.st_mode)) return MoveFolderWithin(root, from, destination, overwrite);
    return MoveFileWithin(root, from, destination, overwrite);
}

StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeEntries(source, destination, true, StatusCode::FailedToMoveFile,
                          [overwrite](const EntryAt& moved, const EntryAt& place) {
                              return MoveFileAt(moved.folder.Get(), moved.name, place.folder.Get(),
                                                place.name, overwrite);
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
            return MergeFolderAt(whole, sourceFolder.Get(), target.Get(), overwrite);
        });
}

StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            return MoveWithin(whole, from, to, overwrite);
        });
}

} // namespace tesra
