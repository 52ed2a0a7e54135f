#include "files/ListFolder.h"

#include "files/EntryOperations.h"
#include "files/Exclusion.h"
#include "files/FolderWalk.h"
#include "files/StoragePath.h"
#include "files/StorageRoot.h"
#include "platform/PathText.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

std::string JoinRelative(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// One status call per entry (two for a link), and each entry's storage path
// built from its folder's: a large tree costs the file system no more than
// it must. Folders are opened beneath the root, never by path.
class FolderListing {
public:
    FolderListing(const StorageRoot& root, const std::string& folder, Listing& entries,
                  bool recursive, const std::string& filter)
        : root_(root), folder_(folder), entries_(entries), recursive_(recursive),
          filter_(AsciiUpper(filter)) {}

    // False when the folder itself cannot be read. It is closed again
    // before its subfolders are entered: a deep tree holds one open at a time.
    bool Walk(const std::string& relative, const std::string& folder,
              const std::string& storageFolder) {
        std::vector<EntryStatus> statuses;
        {
            FileDescriptor open;
            std::vector<std::string> names;
            if (root_.Open(relative, kFolderFlags, open) != StatusCode::OK ||
                !ReadNamesAt(open.Get(), names)) {
                return false;
            }
            statuses.reserve(names.size());
            for (std::string& name : names) {
                statuses.push_back(ReadStatus(open.Get(), relative, std::move(name)));
            }
        }
        for (const EntryStatus& status : statuses) {
            Visit(relative, ChildPath(folder, status.name), status, storageFolder);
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

    // A link is described by its target only when the target lies beneath
    // the root; one that leads out is not there at all.
    EntryStatus ReadStatus(int folder, const std::string& relative, std::string name) const {
        EntryStatus status;
        struct stat own {};
        status.present = OwnStatusAt(folder, name, own);
        status.linked = status.present && S_ISLNK(own.st_mode);
        if (status.linked) {
            FileDescriptor target;
            const StatusCode found = root_.Open(JoinRelative(relative, name), O_PATH, target);
            status.present = found != StatusCode::OutsideAllowedDirectory;
            status.reachable =
                found == StatusCode::OK && ::fstat(target.Get(), &status.target) == 0;
        } else {
            status.reachable = status.present;
            status.target = own;
        }
        status.name = std::move(name);
        return status;
    }

    void Visit(const std::string& relative, const std::string& entry, const EntryStatus& status,
               const std::string& storageFolder) {
        const std::string& name = status.name;
        const bool isFolder = status.reachable && S_ISDIR(status.target.st_mode);
        // A name that is not UTF-8 cannot travel in a reply: skipped whole.
        // The program's own folders are not shown, wherever they lie.
        if (!status.present || !IsValidPathText(name) || IsExcluded(name) ||
            (isFolder && status.linked) || root_.IsReserved(JoinRelative(relative, name))) {
            return;
        }
        const std::string storagePath = StoragePathOf(entry, name, storageFolder);
        ObjectInfo info;
        bool listed = status.reachable &&
                      FillObjectInfo(status.target, name, storagePath, info) == StatusCode::OK &&
                      Matches(entry);
        if (recursive_ && isFolder && !Walk(JoinRelative(relative, name), entry, storagePath)) {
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
            return ToStoragePath(RelativePath(entry, root_.Canonical()));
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

    const StorageRoot& root_;
    const std::string& folder_;
    Listing& entries_;
    bool recursive_;
    std::string filter_;
};

} // namespace

StatusCode ListFolder(const std::string& folder, const StorageRoot& opened, Listing& entries,
                      bool recursive, const std::string& filter) {
    entries.clear();
    if (folder.empty()) return StatusCode::InvalidPath;
    std::string relative;
    if (!opened.IsOpen() || !opened.Relative(folder, relative)) return StatusCode::InvalidPath;
    FileDescriptor object;
    const StatusCode found = opened.Open(relative, O_PATH, object);
    if (found != StatusCode::OK) return found;
    struct stat status {};
    if (::fstat(object.Get(), &status) != 0) return StatusCode::ObjectDoesNotExist;
    if (!S_ISDIR(status.st_mode)) return StatusCode::NotADirectory;
    // The root itself is described as "/.": its entries are "/name".
    const std::string top = ToStoragePath(RelativePath(folder, opened.Canonical()));
    const std::string start = top == "/." ? "/" : top;
    FolderListing listing(opened, folder, entries, recursive, filter);
    return listing.Walk(relative, folder, start) ? StatusCode::OK
                                                 : StatusCode::CannotAccessDirectory;
}

} // namespace tesra
