#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace tesra {

// A folder held open while its entries are read and described: each entry's
// status is read relative to the folder, so the system does not walk the
// whole path again for every entry.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path);

    bool IsOpen() const { return folder_ != nullptr; }
    // The names of the folder's entries ("." and ".." left out); false when
    // reading failed.
    bool ReadNames(std::vector<std::string>& names);
    // The entry's own status (a link's, not its target's), or its target's.
    bool OwnStatus(const std::string& name, struct stat& out) const;
    bool TargetStatus(const std::string& name, struct stat& out) const;

private:
    struct Closer {
        void operator()(DIR* folder) const { closedir(folder); }
    };
    std::unique_ptr<DIR, Closer> folder_;
};

} // namespace tesra
