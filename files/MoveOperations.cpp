#include "files/MoveOperations.h"

#include "files/FileQueries.h"
#include "files/FolderOperations.h"
#include "files/FolderWalk.h"
#include "files/PathNames.h"
#include "platform/PathText.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tesra {

namespace {

bool IsSameObject(const std::string& first, const std::string& second) {
    std::error_code error;
    return fs::equivalent(fs::path(first), fs::path(second), error) && !error;
}

// A rename that replaces a file at the destination, or a copy and delete
// when the destination lies on another volume.
bool RenameFile(const std::string& source, const std::string& destination) {
    if (std::rename(source.c_str(), destination.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    std::error_code error;
    fs::copy_file(fs::path(source), fs::path(destination), fs::copy_options::overwrite_existing,
                  error);
    if (error) {
        fs::remove(fs::path(destination), error);
        return false;
    }
    return fs::remove(fs::path(source), error) && !error;
}

} // namespace

StatusCode MoveFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    if (source == destination) return StatusCode::OK;
    if (!IsValidPathText(source) || !IsValidPathText(destination)) return StatusCode::InvalidPath;
    EnsureFolder(GetParentPath(destination));
    if (Exists(destination)) {
        if (!overwrite) {
            return StatusCode::ObjectAlreadyExists;
        }
        if (!IsSameObject(source, destination)) {
            const StatusCode removed = RemoveObject(destination);
            if (removed != StatusCode::OK) {
                return removed;
            }
        }
    }
    return RenameFile(source, destination) ? StatusCode::OK : StatusCode::FailedToMoveFile;
}

StatusCode RenameFolder(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    if (source == destination) return StatusCode::OK;
    if (!IsValidPathText(source) || !IsValidPathText(destination)) return StatusCode::InvalidPath;
    // Refuses an existing destination atomically, as the platform's folder
    // rename is specified to.
    const int result =
        ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    return result == 0 ? StatusCode::OK : StatusCode::FailedToRenameDirectory;
}

StatusCode MergeFolder(const std::string& source, const std::string& destination, bool overwrite) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    EnsureFolder(GetParentPath(destination));
    std::vector<std::string> names;
    if (!ReadFolderEntries(source, names)) {
        return StatusCode::CannotAccessDirectory;
    }
    for (const std::string& name : names) {
        const std::string entry = ChildPath(source, name);
        const std::string target = ChildPath(destination, name);
        const StatusCode status =
            IsDirectory(entry) ? RenameFolder(entry, target) : MoveFileTo(entry, target, overwrite);
        if (status != StatusCode::OK) {
            return status;
        }
    }
    return StatusCode::OK;
}

StatusCode MoveObject(const std::string& source, const std::string& destination, bool overwrite) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    if (!Exists(source)) return StatusCode::ObjectDoesNotExist;
    if (IsFile(source)) {
        const std::string target =
            IsDirectory(destination) ? ChildPath(destination, GetFileName(source)) : destination;
        return MoveFileTo(source, target, overwrite);
    }
    if (IsDirectory(source)) {
        return Exists(destination) ? MergeFolder(source, destination, overwrite)
                                   : RenameFolder(source, destination);
    }
    return StatusCode::OK;
}

} // namespace tesra
