#include "files/FolderWalk.h"

#include "platform/PathText.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tesra {

bool ReadFolderEntries(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    if (!IsValidPathText(folder)) {
        return false;
    }
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return !error;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

} // namespace tesra
