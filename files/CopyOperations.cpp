#include "files/CopyOperations.h"

#include "files/EntryOperations.h"
#include "files/HiddenNames.h"
#include "files/PathNames.h"
#include "platform/DiskReserve.h"
#include "platform/Flush.h"
#include "platform/WorkProgress.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tesra {

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr size_t kCopyBlock = 1u << 20;
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
// Deeper trees are not copied: each level holds descriptors open.
constexpr size_t kMaxDepth = 256;

bool CopyByReading(int from, int to) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        NoteWork(static_cast<uint64_t>(got));
        // Checked as it goes: copies running at once share one reserve.
        if (!LeavesReserveOn(to, static_cast<uint64_t>(got)) ||
            !WriteAll(to, block.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
}

// What is left of the file to copy, at most 64 MiB: the next step's size.
size_t BytesLeft(int from) {
    constexpr size_t kMaxStep = kCopyBlock * 64;
    struct stat info {};
    const off_t at = ::lseek(from, 0, SEEK_CUR);
    if (at < 0 || ::fstat(from, &info) != 0 || info.st_size <= at) return 0;
    return std::min(kMaxStep, static_cast<size_t>(info.st_size - at));
}

// The kernel copies within itself where it can; other file systems are
// read and written in blocks. Each step keeps the volume's reserve.
bool CopyBytes(int from, int to) {
    for (;;) {
        // A step asks for a block at least: a file that grew meanwhile is
        // copied whole, and its end is found.
        const size_t left = BytesLeft(from);
        if (!LeavesReserveOn(to, left)) return false;
        const ssize_t n =
            ::copy_file_range(from, nullptr, to, nullptr, std::max(left, kCopyBlock), 0);
        if (n == 0) return true;
        if (n > 0) {
            NoteWork(static_cast<uint64_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return false;
        }
        return CopyByReading(from, to);
    }
}

bool IsRegularFile(int fd, struct stat& info) {
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool SameObject(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether `folder` is `ancestor` or lies below it, asked of the file system
// by climbing "..", not by comparing names.
bool IsWithin(int folder, const struct stat& ancestor) {
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    struct stat here {};
    while (current.IsValid() && ::fstat(current.Get(), &here) == 0) {
        if (SameObject(here, ancestor)) return true;
        FileDescriptor parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.IsValid() || ::fstat(parent.Get(), &above) != 0 || SameObject(above, here)) {
            return false;
        }
        current = std::move(parent);
    }
    return false;
}

std::string JoinRelative(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// One recursive folder copy. Keeps the chain of folders being copied so
// that a link back to one of them ends the descent instead of looping.
class FolderCopy {
public:
    FolderCopy(OperationJournal& journal, bool overwrite, const StorageRoot& root)
        : journal_(journal), overwrite_(overwrite), root_(root) {}

    StatusCode Copy(int source, const std::string& sourcePath, int folder, const std::string& name,
                    const std::string& destinationPath) {
        struct stat info {};
        if (::fstat(source, &info) != 0) return StatusCode::CannotAccessDirectory;
        const auto key = std::make_pair(info.st_dev, info.st_ino);
        if (std::find(chain_.begin(), chain_.end(), key) != chain_.end()) return StatusCode::OK;
        if (chain_.size() >= kMaxDepth) return StatusCode::FailedToCopyFile;
        FileDescriptor destination;
        const StatusCode opened = OpenDestination(folder, name, destinationPath, destination);
        if (opened != StatusCode::OK) return opened;
        chain_.push_back(key);
        const StatusCode status =
            CopyEntries(source, sourcePath, destination.Get(), destinationPath);
        chain_.pop_back();
        FlushFolder(destination.Get());
        return status;
    }

private:
    // The destination folder, made when missing. A link in its place is
    // followed only while it stays beneath the root.
    StatusCode OpenDestination(int folder, const std::string& name, const std::string& path,
                               FileDescriptor& out) const {
        if (root_.CheckEntry(folder, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        ::mkdirat(folder, name.c_str(), kFolderMode);
        out.Reset(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat own {};
        if (out.IsValid()) return StatusCode::OK;
        if (!OwnStatusAt(folder, name, own) || !S_ISLNK(own.st_mode)) {
            return StatusCode::FailedToCopyFile;
        }
        const StatusCode status =
            root_.Open(path, O_RDONLY | O_DIRECTORY, out, StatusCode::FailedToCopyFile);
        return status == StatusCode::OutsideAllowedDirectory
                   ? StatusCode::DestinationOutsideAllowedDirectory
                   : status;
    }

    StatusCode CopyEntries(int source, const std::string& sourcePath, int destination,
                           const std::string& destinationPath) {
        std::vector<std::string> names;
        if (!ReadNamesAt(source, names)) return StatusCode::CannotAccessDirectory;
        for (const std::string& name : names) {
            const StatusCode status =
                CopyEntry(source, sourcePath, destination, destinationPath, name);
            if (status != StatusCode::OK) return status;
        }
        return StatusCode::OK;
    }

    StatusCode CopyEntry(int source, const std::string& sourcePath, int destination,
                         const std::string& destinationPath, const std::string& name) {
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
            return Copy(entry.Get(), entryPath, destination, name,
                        JoinRelative(destinationPath, name));
        }
        if (!S_ISREG(info.st_mode)) return StatusCode::OK;
        if (root_.CheckEntry(destination, name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        return CopyFileAt(journal_, entry.Get(), destination, name, overwrite_);
    }

    OperationJournal& journal_;
    bool overwrite_;
    const StorageRoot& root_;
    std::vector<std::pair<dev_t, ino_t>> chain_;
};

StatusCode CopyOpenObject(OperationJournal& journal, const StorageRoot& root, int source,
                          const std::string& sourcePath, const std::string& destinationPath,
                          bool overwrite) {
    struct stat info {};
    if (::fstat(source, &info) != 0) return StatusCode::ObjectDoesNotExist;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return StatusCode::OK;
    // Into an existing folder (a link to one beneath the root included), or
    // onto the name itself.
    EntryAt to;
    std::string targetPath = destinationPath;
    if (root.Open(destinationPath, O_PATH | O_DIRECTORY, to.folder) == StatusCode::OK) {
        to.name = GetFileName(sourcePath);
        targetPath = JoinRelative(destinationPath, to.name);
        if (root.CheckEntry(to.folder.Get(), to.name) != StatusCode::OK) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
    } else {
        const StatusCode status = root.OpenParent(destinationPath, true, to);
        if (status == StatusCode::OutsideAllowedDirectory) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        if (status != StatusCode::OK) return StatusCode::FailedToCopyFile;
    }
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

StatusCode CopyAside(int source, int folder, std::string& aside) {
    struct stat info {};
    if (!IsRegularFile(source, info)) return StatusCode::FailedToCopyFile;
    // A copy, like an upload, never takes the volume into its reserve.
    if (!LeavesReserveOn(folder, static_cast<uint64_t>(info.st_size))) {
        return StatusCode::FailedToCopyFile;
    }
    aside = HiddenIncompleteName();
    FileDescriptor out(::openat(folder, aside.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                info.st_mode & 0777));
    if (!out.IsValid()) return StatusCode::FailedToCopyFile;
    const bool copied =
        ::lseek(source, 0, SEEK_SET) == 0 && CopyBytes(source, out.Get()) && FlushFile(out.Get());
    if (!out.Reset() || !copied) {
        ::unlinkat(folder, aside.c_str(), 0);
        return StatusCode::FailedToCopyFile;
    }
    return StatusCode::OK;
}

StatusCode CopyFileAt(OperationJournal& journal, int source, int folder, const std::string& name,
                      bool overwrite) {
    if (!overwrite && IsPresentAt(folder, name)) return StatusCode::FailedToCopyFile;
    if (!journal.NoteIncomplete(folder)) return StatusCode::FailedToCopyFile;
    std::string aside;
    if (CopyAside(source, folder, aside) != StatusCode::OK) return StatusCode::FailedToCopyFile;
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(folder, aside.c_str(), folder, name.c_str(), flags) != 0) {
        ::unlinkat(folder, aside.c_str(), 0);
        return StatusCode::FailedToCopyFile;
    }
    return StatusCode::OK;
}

StatusCode CopyWithin(OperationJournal& journal, const StorageRoot& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    FileDescriptor opened;
    const StatusCode status = root.Open(source, kReadFlags, opened);
    if (status != StatusCode::OK) return status;
    return CopyOpenObject(journal, root, opened.Get(), source, destination, overwrite);
}

StatusCode CopyFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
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

StatusCode CopyFolder(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            FileDescriptor folder;
            EntryAt target;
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

StatusCode CopyObject(const std::string& source, const std::string& destination, bool overwrite) {
    return OnWholeFileSystem(
        source, destination,
        [overwrite](const StorageRoot& whole, const std::string& from, const std::string& to) {
            OperationJournal unrecorded;
            return CopyWithin(unrecorded, whole, from, to, overwrite);
        });
}

} // namespace tesra
