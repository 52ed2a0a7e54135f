#include "transfer/UploadTarget.h"

#include "files/CopyName.h"
#include "files/EntryOperations.h"
#include "files/FolderWalk.h"
#include "files/GuardedOperations.h"
#include "files/MoveOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "files/StorageRoot.h"
#include "files/WorkFolder.h"
#include "platform/Flush.h"
#include "platform/Hashing.h"
#include "platform/NewFileMode.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

// The temporary folder, held open, and the file's name in it.
StatusCode OpenTemporaryFolder(const StorageContext& context, const std::string& temporary,
                               EntryAt& out) {
    out.name = GetFileName(temporary);
    return OpenWorkFolder(context.storageFolder, GetParentPath(temporary), out.folder);
}

// The target's place beneath the root: the folder that will hold it.
StatusCode OpenTargetFolder(const StorageRoot& root, const std::string& target, EntryAt& out) {
    std::string relative;
    if (!root.IsOpen() || !root.Relative(target, relative)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    const StatusCode status = root.OpenParent(relative, true, out);
    if (status == StatusCode::OutsideAllowedDirectory) return status;
    return status == StatusCode::OK ? status : StatusCode::FailedToCreateDirectory;
}

// The received file made ready to be published: it keeps the mode of the
// file it replaces, or a new one gets the mode the user's umask gives new
// files (the temporary file itself is private to the program until then),
// and its bytes are on disk before any name shows it. False when the disk
// refused them.
bool SettleReceivedFile(const EntryAt& temporary, const EntryAt& target) {
    struct stat replaced {};
    const mode_t mode =
        OwnStatusAt(target.folder.Get(), target.name, replaced) && S_ISREG(replaced.st_mode)
            ? replaced.st_mode & 0777
            : NewFileMode();
    FileDescriptor file(::openat(temporary.folder.Get(), temporary.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsValid()) return true; // the move that follows tells what became of it
    ::fchmod(file.Get(), mode);
    return FlushFile(file.Get());
}

} // namespace

std::string UploadTemporaryFile(const StorageContext& context, const std::string& requestPath) {
    const std::string scoped =
        std::to_string(context.scope.size()) + ":" + context.scope + requestPath;
    return JoinPath(context.temporaryFolder, Sha256Hex(scoped));
}

StatusCode OpenUploadFile(const StorageContext& context, const std::string& temporary,
                          FileDescriptor& out) {
    EntryAt file;
    if (OpenTemporaryFolder(context, temporary, file) != StatusCode::OK) {
        return StatusCode::FailedToOpenFileForWrite;
    }
    out.Reset(::openat(file.folder.Get(), file.name.c_str(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    return out.IsValid() ? StatusCode::OK : StatusCode::FailedToOpenFileForWrite;
}

StatusCode RemoveUploadFile(const StorageContext& context, const std::string& temporary) {
    EntryAt file;
    if (OpenTemporaryFolder(context, temporary, file) != StatusCode::OK)
        return StatusCode::FailedToRemove;
    return RemoveEntryAt(file.folder.Get(), file.name);
}

StatusCode CheckUploadTarget(const std::string& root, const std::string& target) {
    if (!IsDestinationInside(target, root)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    // "/." and the like name the root too: placing a file there would
    // replace (with overwrite: remove) the whole storage folder.
    if (IsInside(root, target)) {
        return StatusCode::InvalidPath;
    }
    return StatusCode::OK;
}

StatusCode PrepareUploadTarget(const StorageContext& context, const std::string& target) {
    const StatusCode status = CheckUploadTarget(context.root, target);
    if (status != StatusCode::OK) return status;
    EntryAt folder;
    return OpenTargetFolder(RootOf(context), target, folder);
}

StatusCode PlaceReceivedFile(const StorageContext& context, const std::string& temporary,
                             std::string& target, bool overwrite) {
    const std::string& root = context.root;
    StatusCode status = CheckUploadTarget(root, target);
    EntryAt from;
    EntryAt to;
    if (status == StatusCode::OK) status = OpenTargetFolder(RootOf(context), target, to);
    if (status == StatusCode::OK &&
        OpenTemporaryFolder(context, temporary, from) != StatusCode::OK) {
        status = StatusCode::FailedToMoveFile;
    }
    if (status != StatusCode::OK) return status;
    if (!overwrite && IsPresentAt(to.folder.Get(), to.name)) {
        to.name = UniqueCopyNameAt(to.folder.Get(), to.name);
        target = ChildPath(GetParentPath(target), to.name);
    }
    if (!SettleReceivedFile(from, to)) return StatusCode::FailedToWriteToFile;
    OperationJournal journal = JournalOf(context);
    status = MoveFileAt(journal, from.folder.Get(), from.name, to.folder.Get(), to.name, overwrite);
    if (status == StatusCode::OK) FlushFolder(to.folder.Get());
    return status;
}

} // namespace tesra
