/*
 * Joins a folder and entry name, adding "/" unless the folder ends in one.
 */
#include "files/FolderWalk.h"

namespace tesra {

std::string ChildPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

} // namespace tesra
