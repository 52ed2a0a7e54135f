#include "files/CopyName.h"

#include "files/FileQueries.h"
#include "files/FolderWalk.h"
#include "files/PathNames.h"

namespace tesra {

std::string UniqueCopyName(const std::string& path) {
    const std::string folder = GetParentPath(path);
    const std::string stem = GetStem(path);
    const std::string extension = GetExtension(path);
    for (unsigned long n = 1;; ++n) {
        const std::string name = stem + " copy (" + std::to_string(n) + ")" + extension;
        const std::string candidate = folder.empty() ? name : ChildPath(folder, name);
        if (!IsPresent(candidate)) {
            return candidate;
        }
    }
}

} // namespace tesra
