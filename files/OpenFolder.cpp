/*
 * Reads the names in a folder and the status of its entries through one open handle, so lookups
 * stay with that folder even if its path is renamed.
 */
#include "files/OpenFolder.h"

#include "platform/PathText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace tesra {

OpenFolder::OpenFolder(const std::string& path) {
    if (IsValidPathText(path)) folder_.reset(opendir(path.c_str()));
}

bool OpenFolder::ReadNames(std::vector<std::string>& names) {
    names.clear();
    if (!folder_) return false;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before the
        // call, tells them apart. After an error, names holds a partial list.
        errno = 0;
        const dirent* entry = readdir(folder_.get());
        if (entry == nullptr) return errno == 0;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
}

bool OpenFolder::OwnStatus(const std::string& name, struct stat& out) const {
    return folder_ && ::fstatat(dirfd(folder_.get()), name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OpenFolder::TargetStatus(const std::string& name, struct stat& out) const {
    return folder_ && ::fstatat(dirfd(folder_.get()), name.c_str(), &out, 0) == 0;
}

} // namespace tesra
