/*
 * Decides whether a path may be the storage folder, and gives the reason as text when it may not.
 * StorageFolderRefusal tests the raw text first and then compares normalised paths, so different
 * spellings of one folder get the same answer. The work is on the text of the path alone; the
 * folder need not exist.
 */
#include "app/StorageFolderRule.h"

#include "app/LocalPaths.h"

#include <algorithm>
#include <filesystem>

namespace tesra {

namespace {

bool HoldsControlCharacters(const std::string& path) {
    return std::any_of(path.begin(), path.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Whether `folder` is `inner` or a folder above it, by their normal forms.
bool Holds(const std::filesystem::path& folder, const std::filesystem::path& inner) {
    // Compares whole path components, not letters: "/home" holds "/home/user", but "/home/us" does
    // not.
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end());
    return mismatch.first == folder.end();
}

std::filesystem::path WithoutTrailingSlash(const std::string& path) {
    std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    // "/data/" has an empty last component that would break the comparison, so it becomes "/data";
    // "/" has no relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

} // namespace

std::string StorageFolderRefusal(const std::string& path, const std::string& home) {
    if (path.empty()) return "No folder was given";
    if (HoldsControlCharacters(path)) return "The folder's name holds a control character";
    if (path[0] != '/') return "The folder must be given from the root, starting with /";
    const std::filesystem::path folder = WithoutTrailingSlash(path);
    if (folder == "/") return "The root of the file system cannot be the storage folder";
    if (!home.empty() && home[0] == '/') {
        const std::filesystem::path homeFolder = WithoutTrailingSlash(home);
        // The home folder itself is allowed, only folders above it are refused.
        if (folder != homeFolder && Holds(folder, homeFolder)) {
            return path + " holds the home folder and the folders of other users";
        }
    }
    return {};
}

bool IsAcceptableStorageFolder(const std::string& path) {
    return StorageFolderRefusal(path, GetHomeFolder()).empty();
}

} // namespace tesra
