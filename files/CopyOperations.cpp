/*
 * Copies regular files and folder trees into folders held open by descriptor. A copy by path opens
 * its source, resolves the destination to an open folder and a name, then either places one file
 * or starts a recursive folder copy. The recursion lists a folder, hands its files to a batch and
 * calls itself for subfolders, sharing a chain of the source folders it is inside. The forms for
 * absolute paths run on the whole file system as their root, each with a local journal.
 */
#include "files/CopyOperations.h"

#include "files/CopyBatch.h"
#include "files/EntryOperations.h"
#include "files/PathNames.h"
#include "files/TransferDestination.h"
#include "platform/Flush.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tesra {

namespace {

// The umask narrows this further; the source folder's own mode is not carried over.
constexpr mode_t kFolderMode = 0755;
// The kind of an entry is confirmed only after opening, so O_NONBLOCK keeps a pipe from stalling
// the open and O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
// Deeper trees are not copied: each level holds descriptors open.
constexpr size_t kMaxDepth = 256;

// Inode numbers are unique only within one device, so both numbers must match.
bool SameObject(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether `folder` is `ancestor` or lies below it, asked of the file system
// by climbing "..", not by comparing names.
bool IsWithin(int folder, const struct stat& ancestor) {
    // The climb starts on a duplicate, so the caller's descriptor stays open and in place.
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    struct stat here {};
    while (current.IsValid() && ::fstat(current.Get(), &here) == 0) {
        if (SameObject(here, ancestor)) return true;
        // O_PATH is enough for fstat and for the next "..", and needs no read permission on the
        // parent.
        FileDescriptor parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        // At the top of the file system ".." leads back to the same folder, which ends the climb.
        if (!parent.IsValid() || ::fstat(parent.Get(), &above) != 0 || SameObject(above, here)) {
            return false;
        }
        current = std::move(parent);
    }
    return false;
}

// An empty folder path stands for the root itself: "" and "a" give "a", not "/a", so the result
// stays relative.
std::string JoinRelative(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// One recursive folder copy. Keeps the chain of folders being copied so
// that a link back to one of them ends the descent instead of looping.
class FolderCopy {
public:
    // The journal and the root are kept by reference and must outlive this object.
    FolderCopy(OperationJournal& journal, bool overwrite, const StorageRoot& root)
        : journal_(journal), overwrite_(overwrite), root_(root) {}

    StatusCode Copy(int source, const std::string& sourcePath, int folder, const std::string& name,
                    const std::string& destinationPath) {
        struct stat info {};
        if (::fstat(source, &info) != 0) return StatusCode::CannotAccessDirectory;
        // A link can give one folder many paths, so the chain holds device and inode instead.
        const auto key = std::make_pair(info.st_dev, info.st_ino);
        if (std::find(chain_.begin(), chain_.end(), key) != chain_.end()) return StatusCode::OK;
        // The outermost folder sees a chain of 0 and the 256th level one of 255; the 257th finds
        // 256 and fails.
        if (chain_.size() >= kMaxDepth) return StatusCode::FailedToCopyFile;
        FileDescriptor destination;
        const StatusCode opened = OpenDestination(folder, name, destinationPath, destination);
        if (opened != StatusCode::OK) return opened;
        // Pushed only while this folder's entries are copied: a folder met again below itself is
        // skipped, while one reached twice side by side is copied both times.
        chain_.push_back(key);
        const StatusCode status =
            CopyEntries(source, sourcePath, destination.Get(), destinationPath);
        chain_.pop_back();
        // Flushed after a failure too, since files placed before it stay in the folder.
        FlushFolder(destination.Get());
        return status;
    }

private:
    // The destination folder, made when missing. A link in its place is
    // followed only while it stays beneath the root.
    StatusCode OpenDestination(int folder, const std::string& name, const std::string& path,
                               FileDescriptor& out) const {
        // Asked before mkdirat, so that no folder is made where the root refuses the entry.
        if (root_.CheckEntry(folder, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        ::mkdirat(folder, name.c_str(), kFolderMode);
        // The result of mkdirat is not needed: a folder made just now or there before opens here,
        // and anything else fails to open.
        out.Reset(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat own {};
        if (out.IsValid()) return StatusCode::OK;
        // Only a link gets a second chance; a file under that name ends the copy of this folder.
        if (!OwnStatusAt(folder, name, own) || !S_ISLNK(own.st_mode)) {
            return StatusCode::FailedToCopyFile;
        }
        // Opened by its path from the root, not by name in the folder, so that the root judges
        // where the link leads.
        const StatusCode status =
            root_.Open(path, O_RDONLY | O_DIRECTORY, out, StatusCode::FailedToCopyFile);
        // Renamed so that the caller can tell a refused destination from a refused source.
        return status == StatusCode::OutsideAllowedDirectory
                   ? StatusCode::DestinationOutsideAllowedDirectory
                   : status;
    }

    // The folder's files go through one batch; what was copied before a
    // failure is placed all the same.
    StatusCode CopyEntries(int source, const std::string& sourcePath, int destination,
                           const std::string& destinationPath) {
        std::vector<std::string> names;
        // The names are read in full before the first copy, so entries added later do not prolong
        // the loop.
        if (!ReadNamesAt(source, names)) return StatusCode::CannotAccessDirectory;
        CopyBatch files(journal_, destination, overwrite_);
        for (const std::string& name : names) {
            const StatusCode status =
                CopyEntry(files, source, sourcePath, destination, destinationPath, name);
            if (status != StatusCode::OK) {
                // The caller gets the entry's failure, whatever this call returns.
                files.Place();
                return status;
            }
        }
        return files.Place();
    }

    // Two statuses guide this method: `own` describes the entry itself, `info` what was opened.
    // They differ for a link, where `info` is the target's, so a linked file or folder arrives as
    // a real one under the link's name.
    StatusCode CopyEntry(CopyBatch& files, int source, const std::string& sourcePath,
                         int destination, const std::string& destinationPath,
                         const std::string& name) {
        struct stat own {};
        if (!OwnStatusAt(source, name, own)) return StatusCode::OK; // gone meanwhile
        // The program's own folders are reached by no request: left out.
        if (root_.IsReservedEntry(source, name)) return StatusCode::OK;
        const std::string entryPath = JoinRelative(sourcePath, name);
        FileDescriptor entry;
        if (S_ISLNK(own.st_mode)) {
            // A link leading out of the root is not followed: left out.
            if (root_.Open(entryPath, kReadFlags, entry) != StatusCode::OK) return StatusCode::OK;
        } else if (S_ISDIR(own.st_mode) || S_ISREG(own.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry was swapped for a link after its status
            // was read.
            entry.Reset(::openat(source, name.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
        } else {
            return StatusCode::OK; // pipes, sockets and devices are not copied
        }
        struct stat info {};
        if (!entry.IsValid() || ::fstat(entry.Get(), &info) != 0) {
            return S_ISDIR(own.st_mode) ? StatusCode::CannotAccessDirectory
                                        : StatusCode::FailedToCopyFile;
        }
        if (S_ISDIR(info.st_mode)) {
            // A linked folder that holds the copy being made would be copied
            // into itself without end.
            if (S_ISLNK(own.st_mode) && IsWithin(destination, info)) return StatusCode::OK;
            // The files before it are placed first: each level of the tree
            // holds at most one batch open.
            const StatusCode placed = files.Place();
            // A failed batch stops the descent before the subfolder is made.
            if (placed != StatusCode::OK) return placed;
            return Copy(entry.Get(), entryPath, destination, name,
                        JoinRelative(destinationPath, name));
        }
        // Reached, for example, by a link to a device, which opened but is not copied.
        if (!S_ISREG(info.st_mode)) return StatusCode::OK;
        if (root_.CheckEntry(destination, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        return files.Add(entry.Get(), name);
    }

    OperationJournal& journal_;
    bool overwrite_;
    const StorageRoot& root_;
    // Device and inode of the source folders from the outermost to the current one; its length is
    // also the depth tested against kMaxDepth.
    std::vector<std::pair<dev_t, ino_t>> chain_;
};

StatusCode CopyOpenObject(OperationJournal& journal, const StorageRoot& root, int source,
                          const std::string& sourcePath, const std::string& destinationPath,
                          bool overwrite) {
    struct stat info {};
    if (::fstat(source, &info) != 0) return StatusCode::ObjectDoesNotExist;
    // Other kinds count as done, with nothing copied, as they do inside a tree.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return StatusCode::OK;
    EntryAt to;
    bool intoFolder = false;
    const StatusCode resolved =
        ResolveTransferDestination(root, destinationPath, GetFileName(sourcePath),
                                   StatusCode::FailedToCopyFile, to, intoFolder);
    if (resolved != StatusCode::OK) return resolved;
    // The path that matches `to`: copying "a/b" into the existing folder "c" gives "c/b", while a
    // free name "d" stays "d". The folder copy needs it to resolve links at the destination.
    const std::string targetPath =
        intoFolder ? JoinRelative(destinationPath, to.name) : destinationPath;
    // This value stands when neither branch below runs, that is, when a folder's destination lies
    // within the folder itself.
    StatusCode status = StatusCode::FailedToCopyFile;
    if (S_ISREG(info.st_mode)) {
        status = CopyFileAt(journal, source, to.folder.Get(), to.name, overwrite);
    } else if (!IsWithin(to.folder.Get(), info)) {
        status = FolderCopy(journal, overwrite, root)
                     .Copy(source, sourcePath, to.folder.Get(), to.name, targetPath);
    }
    FlushFolder(to.folder.Get());
    return status;
}

} // namespace

// A batch of one file: Place runs only if Add succeeded.
StatusCode CopyFileAt(OperationJournal& journal, int source, int folder, const std::string& name,
                      bool overwrite) {
    CopyBatch batch(journal, folder, overwrite);
    const StatusCode status = batch.Add(source, name);
    return status == StatusCode::OK ? batch.Place() : status;
}

StatusCode CopyWithin(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    FileDescriptor opened;
    // The source stays open until the copy ends, so the later steps act on this object even if its
    // name is given to another.
    const StatusCode status = root.Open(source, kReadFlags, opened);
    if (status != StatusCode::OK) return status;
    return CopyOpenObject(journal, root, opened.Get(), source, destination, overwrite);
}

StatusCode CopyFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            // Equal paths are finished already; nothing is opened or replaced.
            if (from == to) return StatusCode::OK;
            FileDescriptor file;
            EntryAt target;
            if (whole.Open(from, kReadFlags, file) != StatusCode::OK ||
                whole.OpenParent(to, true, target) != StatusCode::OK) {
                return StatusCode::FailedToCopyFile;
            }
            OperationJournal unrecorded;
            return CopyFileAt(unrecorded, file.Get(), target.folder.Get(), target.name, overwrite);
        });
}

// Here the destination names the copy itself. With "b" an existing folder, copying "a" to "b" puts
// the entries of "a" straight into "b", where CopyObject would make "b/a".
StatusCode CopyFolder(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            FileDescriptor folder;
            EntryAt target;
            // O_DIRECTORY refuses a plain file as the source.
            if (whole.Open(from, O_RDONLY | O_DIRECTORY, folder) != StatusCode::OK) {
                return StatusCode::CannotAccessDirectory;
            }
            if (whole.OpenParent(to, true, target) != StatusCode::OK)
                return StatusCode::FailedToCopyFile;
            OperationJournal unrecorded;
            return FolderCopy(unrecorded, overwrite, whole)
                .Copy(folder.Get(), from, target.folder.Get(), target.name, to);
        });
}

// CopyWithin does the work, so a file or a folder is accepted, and an existing destination folder
// receives the source under its own name.
StatusCode CopyObject(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            OperationJournal unrecorded;
            return CopyWithin(unrecorded, whole, from, to, overwrite);
        });
}

} // namespace tesra
