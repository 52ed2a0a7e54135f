#include "files/FolderOperations.h"

#include "files/FileQueries.h"
#include "platform/PathText.h"

#include <filesystem>
#include <system_error>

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
    if (error || !IsDirectory(path)) {
        return StatusCode::FailedToCreateDirectory;
    }
    return StatusCode::OK;
}

StatusCode RemoveObject(const std::string& path) {
    if (path.empty() || !IsValidPathText(path)) return StatusCode::InvalidPath;
    if (!IsPresent(path)) {
        return StatusCode::OK;
    }
    std::error_code error;
    const auto removed = fs::remove_all(fs::path(path), error);
    if (error || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) {
        return StatusCode::FailedToRemove;
    }
    return StatusCode::OK;
}

} // namespace tesra
