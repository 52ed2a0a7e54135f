#include "app/StorageFolderRule.h"

#include <algorithm>
#include <filesystem>

namespace tesra {

bool IsAcceptableStorageFolder(const std::string& path) {
    const bool control = std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (path.empty() || path[0] != '/' || control) return false;
    return std::filesystem::path(path).lexically_normal() != "/";
}

} // namespace tesra
