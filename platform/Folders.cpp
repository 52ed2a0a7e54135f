/*
 * Creates a folder tree and judges success by what stands at the path afterwards, not by what the
 * creation reported.
 */
#include "platform/Folders.h"

#include "platform/PathText.h"

#include <filesystem>
#include <system_error>

namespace tesra {

bool MakeFolderTree(const std::string& path) {
    if (path.empty() || !IsValidPathText(path)) return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

} // namespace tesra
