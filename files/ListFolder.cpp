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

// One status call per entry (two for a link), and each entry's storage path
// built from its folder's: a large tree costs the file system no more than
// it must.
class FolderListing {
public:
    FolderListing(const std::string& folder, const std::string& root, Listing& entries,
                  bool recursive, const std::string& filter)
        : folder_(folder), root_(root), entries_(entries), recursive_(recursive),
          filter_(AsciiUpper(filter)) {}

    // False when `folder` itself cannot be read.
    bool Walk(const std::string& folder, const std::string& storageFolder) {
        std::vector<std::string> names;
        if (!ReadFolderEntries(folder, names)) {
            return false;
        }
        for (const std::string& name : names) {
            Visit(ChildPath(folder, name), name, storageFolder);
        }
        return true;
    }

private:
    void Visit(const std::string& entry, const std::string& name, const std::string& storageFolder) {
        struct stat own {};
        struct stat target {};
        const bool present = ::lstat(entry.c_str(), &own) == 0;
        const bool linked = present && S_ISLNK(own.st_mode);
        const bool reachable = linked ? ::stat(entry.c_str(), &target) == 0 : present;
        if (!linked) target = own;
        const bool isFolder = reachable && S_ISDIR(target.st_mode);
        // A name that is not UTF-8 cannot travel in a reply: skipped whole.
        if (!present || !IsValidPathText(name) || IsExcluded(name) || (isFolder && linked)) {
            return;
        }
        const std::string storagePath = StoragePathOf(entry, name, storageFolder);
        ObjectInfo info;
        bool listed = reachable && FillObjectInfo(target, name, storagePath, info) == StatusCode::OK &&
                      Matches(entry);
        if (recursive_ && isFolder && !Walk(entry, storagePath)) {
            listed = false; // a subfolder that cannot be entered is left out
        }
        if (listed) {
            entries_.emplace(info.GetPath(), std::move(info));
        }
    }

    // The folder's storage path and the name, when the name holds nothing a
    // storage path would rewrite; otherwise worked out from the full path.
    std::string StoragePathOf(const std::string& entry, const std::string& name,
                              const std::string& storageFolder) const {
        if (name.find('\\') != std::string::npos) {
            ObjectInfo described;
            FillObjectInfo(entry, root_, described);
            return described.GetPath();
        }
        return storageFolder == "/" ? "/" + name : storageFolder + "/" + name;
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
    ObjectInfo top;
    if (FillObjectInfo(folder, root, top) != StatusCode::OK) return StatusCode::CannotAccessDirectory;
    FolderListing listing(folder, root, entries, recursive, filter);
    // The root itself is described as "/.": its entries are "/name".
    const std::string start = top.GetPath() == "/." ? "/" : top.GetPath();
    return listing.Walk(folder, start) ? StatusCode::OK : StatusCode::CannotAccessDirectory;
}

} // namespace tesra
