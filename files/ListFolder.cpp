#include "files/ListFolder.h"

#include "files/Exclusion.h"
#include "files/FileQueries.h"
#include "files/FolderWalk.h"
#include "files/OpenFolder.h"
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

    // False when `folder` itself cannot be read. The folder is closed again
    // before its subfolders are entered: a deep tree holds one open at a time.
    bool Walk(const std::string& folder, const std::string& storageFolder) {
        std::vector<EntryStatus> statuses;
        {
            OpenFolder open(folder);
            std::vector<std::string> names;
            if (!open.ReadNames(names)) {
                return false;
            }
            statuses.reserve(names.size());
            for (std::string& name : names) {
                statuses.push_back(ReadStatus(open, std::move(name)));
            }
        }
        for (const EntryStatus& status : statuses) {
            Visit(ChildPath(folder, status.name), status, storageFolder);
        }
        return true;
    }

private:
    struct EntryStatus {
        std::string name;
        struct stat target {}; // the entry's, or a link's target's
        bool present = false;
        bool linked = false;
        bool reachable = false; // false for a link whose target is missing
    };

    static EntryStatus ReadStatus(const OpenFolder& folder, std::string name) {
        EntryStatus status;
        struct stat own {};
        status.present = folder.OwnStatus(name, own);
        status.linked = status.present && S_ISLNK(own.st_mode);
        status.reachable = status.linked ? folder.TargetStatus(name, status.target) : status.present;
        if (!status.linked) status.target = own;
        status.name = std::move(name);
        return status;
    }

    void Visit(const std::string& entry, const EntryStatus& status, const std::string& storageFolder) {
        const std::string& name = status.name;
        const bool isFolder = status.reachable && S_ISDIR(status.target.st_mode);
        // A name that is not UTF-8 cannot travel in a reply: skipped whole.
        if (!status.present || !IsValidPathText(name) || IsExcluded(name) ||
            (isFolder && status.linked)) {
            return;
        }
        const std::string storagePath = StoragePathOf(entry, name, storageFolder);
        ObjectInfo info;
        bool listed = status.reachable &&
                      FillObjectInfo(status.target, name, storagePath, info) == StatusCode::OK &&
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
