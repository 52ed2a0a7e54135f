#include "files/ListFolder.h"

#include "files/EntryOperations.h"
#include "files/Exclusion.h"
#include "files/FolderWalk.h"
#include "files/StoragePath.h"
#include "files/StorageRoot.h"
#include "platform/PathText.h"
#include "platform/Text.h"

#include <algorithm>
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
// it must. Folders are opened beneath the root, never by path. Entries are
// added in byte order of their paths as the walk goes, each folder's steps
// sorted by name, so the listing needs no sorting of its own.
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
        if (!ReadFolder(relative, statuses)) return false;
        std::vector<size_t> listedAt(statuses.size(), kNotListed);
        for (const Step& step : Steps(relative, statuses)) {
            const EntryStatus& status = statuses[step.index];
            if (!step.subtree) {
                listedAt[step.index] = List(folder, storageFolder, status);
                continue;
            }
            // Steps nest like brackets, so no entry listed before this
            // folder's own is taken out by it.
            const std::string entry = ChildPath(folder, status.name);
            if (!Walk(JoinRelative(relative, status.name), entry,
                      StoragePathOf(entry, status.name, storageFolder)) &&
                listedAt[step.index] != kNotListed) {
                entries_.Remove(listedAt[step.index]); // cannot be entered: left out
            }
        }
        return true;
    }

private:
    static constexpr size_t kNotListed = static_cast<size_t>(-1);

    struct EntryStatus {
        std::string name;
        struct stat target {}; // the entry's, or a link's target's
        bool present = false;
        bool linked = false;
        bool reachable = false; // false for a link whose target is missing
        bool IsFolder() const { return reachable && S_ISDIR(target.st_mode); }
    };

    // An entry's own record, or (`subtree`) the walk of the folder it is.
    // A subtree's entries all start with the folder's name and "/", so it
    // takes its place in byte order as if its name had "/" appended.
    struct Step {
        std::string_view name;
        size_t index;
        bool subtree;
    };

    bool ReadFolder(const std::string& relative, std::vector<EntryStatus>& statuses) const {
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
        return true;
    }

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

    // The steps of the folder's shown entries, in byte order.
    std::vector<Step> Steps(const std::string& relative, const std::vector<EntryStatus>& statuses) {
        std::vector<Step> steps;
        steps.reserve(statuses.size());
        for (size_t index = 0; index < statuses.size(); ++index) {
            const EntryStatus& status = statuses[index];
            if (!IsShown(relative, status)) continue;
            // A name whose storage path is rewritten does not sort by its name.
            if (status.name.find('\\') != std::string::npos) entries_.MarkUnordered();
            steps.push_back({status.name, index, false});
            if (recursive_ && status.IsFolder()) steps.push_back({status.name, index, true});
        }
        std::sort(steps.begin(), steps.end(), Before);
        return steps;
    }

    static bool Before(const Step& a, const Step& b) {
        const size_t common = std::min(a.name.size(), b.name.size());
        const int order = a.name.substr(0, common).compare(b.name.substr(0, common));
        if (order != 0) return order < 0;
        return NextCharacter(a, common) < NextCharacter(b, common);
    }

    // The step's character at `at` (a subtree's "/" after its name); -1 past
    // the end.
    static int NextCharacter(const Step& step, size_t at) {
        if (at < step.name.size()) return static_cast<unsigned char>(step.name[at]);
        return at == step.name.size() && step.subtree ? '/' : -1;
    }

    // A name that is not UTF-8 cannot travel in a reply: skipped whole. The
    // program's own folders are not shown, wherever they lie.
    bool IsShown(const std::string& relative, const EntryStatus& status) {
        if (!status.present || !IsValidPathText(status.name) || IsExcluded(status.name) ||
            (status.IsFolder() && status.linked)) {
            return false;
        }
        relativeBuffer_ = relative;
        if (!relativeBuffer_.empty()) relativeBuffer_ += '/';
        relativeBuffer_ += status.name;
        return !root_.IsReserved(relativeBuffer_);
    }

    // Adds the entry when it can be described and matches the filter; its
    // index in the listing.
    size_t List(const std::string& folder, const std::string& storageFolder,
                const EntryStatus& status) {
        const mode_t mode = status.target.st_mode;
        if (!status.reachable || (!S_ISREG(mode) && !S_ISDIR(mode)) ||
            (!filter_.empty() && !Matches(ChildPath(folder, status.name)))) {
            return kNotListed;
        }
        if (status.name.find('\\') != std::string::npos) {
            const std::string entry = ChildPath(folder, status.name);
            return entries_.Add(StoragePathOf(entry, status.name, storageFolder), status.name,
                                status.target);
        }
        pathBuffer_ = storageFolder;
        if (pathBuffer_ != "/") pathBuffer_ += '/';
        pathBuffer_ += status.name;
        return entries_.Add(pathBuffer_, status.name, status.target);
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
        const std::string text = recursive_ ? RelativePath(entry, folder_) : entry;
        return AsciiUpper(text).find(filter_) != std::string::npos;
    }

    const StorageRoot& root_;
    const std::string& folder_;
    Listing& entries_;
    bool recursive_;
    std::string filter_;
    // Reused for every entry: no allocation per entry once they are grown.
    std::string relativeBuffer_;
    std::string pathBuffer_;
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
    if (!listing.Walk(relative, folder, start)) return StatusCode::CannotAccessDirectory;
    entries.Order();
    return StatusCode::OK;
}

} // namespace tesra
