#include "files/ListFolder.h"

#include "files/Exclusion.h"
#include "files/FileQueries.h"
#include "files/FolderWalk.h"
#include "files/StoragePath.h"
#include "link/Text.h"
#include "platform/PathText.h"

#include <sys/stat.h>

namespace tesra {

namespace {

class FolderListing {
public:
    FolderListing(const std::string& folder, const std::string& root, Listing& entries,
                  bool recursive, const std::string& filter)
        : folder_(folder), root_(root), entries_(entries), recursive_(recursive),
          filter_(AsciiUpper(filter)) {}

    // False when `folder` itself cannot be read.
    bool Walk(const std::string& folder) {
        std::vector<std::string> names;
        if (!ReadFolderEntries(folder, names)) {
            return false;
        }
        for (const std::string& name : names) {
            Visit(ChildPath(folder, name), name);
        }
        return true;
    }

private:
    void Visit(const std::string& entry, const std::string& name) {
        struct stat own {};
        struct stat target {};
        const bool present = ::lstat(entry.c_str(), &own) == 0;
        const bool isFolder = ::stat(entry.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        // A name that is not UTF-8 cannot travel in a reply: skipped whole.
        if (!present || !IsValidPathText(name) || IsExcluded(name) ||
            (isFolder && S_ISLNK(own.st_mode))) {
            return;
        }
        ObjectInfo info;
        bool listed = FillObjectInfo(entry, root_, info) == StatusCode::OK && Matches(entry);
        if (recursive_ && isFolder && !Walk(entry)) {
            listed = false; // a subfolder that cannot be entered is left out
        }
        if (listed) {
            entries_.emplace(info.GetPath(), info);
        }
    }

    bool Matches(const std::string& entry) const {
        if (filter_.empty()) {
            return true;
        }
        const std::string text = recursive_ ? RelativePath(entry, folder_) : entry;
        return AsciiUpper(text).find(filter_) != std::string::npos;
    }

    const std::string& folder_;
    const std::string& root_;
    Listing& entries_;
    bool recursive_;
    std::string filter_;
};

} // namespace

StatusCode ListFolder(const std::string& folder, const std::string& root, Listing& entries,
                      bool recursive, const std::string& filter) {
    entries.clear();
    if (folder.empty()) return StatusCode::InvalidPath;
    if (!Exists(folder)) return StatusCode::ObjectDoesNotExist;
    if (!IsDirectory(folder)) return StatusCode::NotADirectory;
    FolderListing listing(folder, root, entries, recursive, filter);
    return listing.Walk(folder) ? StatusCode::OK : StatusCode::CannotAccessDirectory;
}

} // namespace tesra
