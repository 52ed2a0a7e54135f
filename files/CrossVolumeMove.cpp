#include "files/CrossVolumeMove.h"

#include "files/AsideEntry.h"
#include "files/CopyAside.h"
#include "files/EntryOperations.h"
#include "platform/FileDescriptor.h"
#include "platform/Flush.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

bool SameObject(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The same file with the same content as far as its status tells: nobody
// wrote to it in between.
bool SameVersion(const struct stat& first, const struct stat& second) {
    return SameObject(first, second) && first.st_size == second.st_size &&
           first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
           first.st_mtim.tv_nsec == second.st_mtim.tv_nsec;
}

// The whole copy renamed onto its destination; a folder there is set aside
// and replaced.
bool PlaceCopy(OperationJournal& journal, int to, const std::string& copy,
               const std::string& toName, bool overwrite) {
    const auto rename = [&] {
        return ::renameat2(to, copy.c_str(), to, toName.c_str(),
                           overwrite ? 0 : RENAME_NOREPLACE) == 0;
    };
    struct stat there {};
    if (overwrite && OwnStatusAt(to, toName, there) && S_ISDIR(there.st_mode)) {
        return ReplaceFolderAt(journal, to, toName, rename) == StatusCode::OK;
    }
    return rename();
}

// The original, removed once its copy is in place. It is claimed under a
// hidden name first, so that what goes is the file that was copied: a file
// put under its name meanwhile is given back.
StatusCode RemoveOriginal(OperationJournal& journal, int from, const std::string& name,
                          const struct stat& copied) {
    std::string claimed;
    const StatusCode set = SetAside(journal, from, name, claimed);
    if (set == StatusCode::ObjectDoesNotExist) return StatusCode::OK; // gone meanwhile
    if (set != StatusCode::OK) return StatusCode::FailedToMoveFile;
    struct stat found {};
    if (OwnStatusAt(from, claimed, found) && SameObject(found, copied)) {
        return ::unlinkat(from, claimed.c_str(), 0) == 0 ? StatusCode::OK
                                                         : StatusCode::FailedToMoveFile;
    }
    std::string given;
    if (!GiveBack(from, claimed, name, given)) journal.KeepForRecovery();
    return StatusCode::OK;
}

} // namespace

StatusCode MoveAcrossVolumes(OperationJournal& journal, int from, const std::string& name, int to,
                             const std::string& toName, bool overwrite) {
    FileDescriptor source(
        ::openat(from, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat before {};
    if (!source.IsValid() || ::fstat(source.Get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        !journal.NoteIncomplete(to)) {
        return StatusCode::FailedToMoveFile;
    }
    std::string copy;
    FileDescriptor written;
    if (CopyAside(source.Get(), to, copy, written) != StatusCode::OK) {
        return StatusCode::FailedToMoveFile;
    }
    if (!FlushFile(written.Get()) || !written.Reset()) {
        ::unlinkat(to, copy.c_str(), 0);
        return StatusCode::FailedToMoveFile;
    }
    // A file written to while it was copied stays where it is: its copy may
    // be half old, half new.
    struct stat after {};
    const bool unchanged = ::fstat(source.Get(), &after) == 0 && SameVersion(before, after);
    if (!unchanged || !PlaceCopy(journal, to, copy, toName, overwrite)) {
        ::unlinkat(to, copy.c_str(), 0);
        return StatusCode::FailedToMoveFile;
    }
    // The copy's new name on disk before the original's goes.
    if (!FlushFolder(to)) return StatusCode::FailedToMoveFile;
    return RemoveOriginal(journal, from, name, before);
}

} // namespace tesra
