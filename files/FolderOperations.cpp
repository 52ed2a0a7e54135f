/*
 * Makes folders with their missing parents and removes whatever is at a path. Both ways of making
 * one accept a folder already there, refuse another kind of object in its place, and look again at
 * the end before reporting success.
 */
#include "files/FolderOperations.h"

#include "files/EntryOperations.h"
#include "files/FileQueries.h"
#include "files/StorageRoot.h"
#include "platform/PathText.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tesra {

StatusCode EnsureFolder(const std::string& path) {
    if (path.empty() || !IsValidPathText(path)) return StatusCode::InvalidPath;
    if (Exists(path)) {
        return IsDirectory(path) ? StatusCode::OK
                                 : StatusCode::DifferentObjectWithTheSameNameExists;
    }
    std::error_code error;
    fs::create_directories(fs::path(path), error);
    // Success is judged by a folder being there, not by the call's result alone.
    if (error || !IsDirectory(path)) {
        return StatusCode::FailedToCreateDirectory;
    }
    return StatusCode::OK;
}

StatusCode EnsurePrivateFolder(const std::string& path) {
    if (path.empty() || !IsValidPathText(path)) return StatusCode::InvalidPath;
    if (Exists(path)) {
        // An existing folder is accepted with the mode it has.
        return IsDirectory(path) ? StatusCode::OK
                                 : StatusCode::DifferentObjectWithTheSameNameExists;
    }
    // The missing folders from the top down, each made 0700 (a umask only
    // takes bits away).
    std::vector<fs::path> missing;
    // For "/a/b/c" with only "/a" present this gathers "/a/b/c" and "/a/b", which are then made in
    // reverse.
    for (fs::path folder = fs::path(path).lexically_normal(); !folder.empty() && !Exists(folder);
         folder = folder.parent_path()) {
        missing.push_back(folder);
        // The parent of "/" is "/" itself, so the climb must end here.
        if (folder == folder.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is no failure: another process may have been first, or "/a/b/" follows "/a/b" in
        // the list.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return StatusCode::FailedToCreateDirectory;
        }
    }
    return IsDirectory(path) ? StatusCode::OK : StatusCode::FailedToCreateDirectory;
}

StatusCode RemoveObject(const std::string& path) {
    if (path.empty() || path.front() != '/' || !IsValidPathText(path))
        return StatusCode::InvalidPath;
    const StorageRoot whole = StorageRoot::Whole();
    std::string relative;
    EntryAt entry;
    // An empty relative path is the file system's root, which is never removed.
    if (!whole.Relative(path, relative) || relative.empty()) return StatusCode::InvalidPath;
    const StatusCode status = whole.OpenParent(relative, false, entry);
    if (status != StatusCode::OK) {
        // This reads the errno left by OpenParent, so no other call may come between the two.
        return errno == ENOENT ? StatusCode::OK : StatusCode::FailedToRemove; // OK: nothing there
    }
    return RemoveEntryAt(entry.folder.Get(), entry.name);
}

} // namespace tesra
