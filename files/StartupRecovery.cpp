/*
 * Settles what interrupted operations left behind, one intent record at a time.
 * RecoverInterruptedOperations lists the records, reads each into memory and gives its parsed
 * lines to a RecordRecovery, which works through folder descriptors opened beneath the storage
 * root. Entries set aside are settled first, then unfinished files are removed, and the shared
 * report counts each outcome. A record is deleted only when every line in it is settled, so a
 * failure is tried again at the next start. It must run before new operations begin, since it
 * could not tell their unfinished files from old ones.
 */
#include "files/StartupRecovery.h"

#include "files/AsideEntry.h"
#include "files/EntryOperations.h"
#include "files/HiddenNames.h"
#include "files/IntentLines.h"
#include "files/OperationJournal.h"
#include "files/StoragePath.h"
#include "files/StorageRoot.h"
#include "files/WorkFolder.h"
#include "platform/Logging.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace tesra {

namespace {

// The largest record read: an operation notes a few lines a folder.
constexpr size_t kMaxRecord = 64u * 1024 * 1024;
const char* const kRecordSuffix = ".intent";

// Something must stand before the suffix: "a.intent" is a record name, ".intent" alone is not.
bool IsRecordName(const std::string& name) {
    const std::string suffix = kRecordSuffix;
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps a name read from a record within the folder it is used in: "a/b" or ".." would lead
// elsewhere.
bool IsOneElement(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// False for a link, anything but a regular file, or a record above the limit. The caller then
// skips the record and leaves it on disk.
bool ReadRecord(int folder, const std::string& name, std::string& text) {
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.IsValid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) > kMaxRecord) {
        return false;
    }
    text.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.Get(), &text[got], text.size() - got);
        // A signal only interrupted the call, so the same read is made again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return true;
}

// One record's lines acted on, beneath the storage folder.
class RecordRecovery {
public:
    RecordRecovery(const StorageRoot& storage, RecoveryReport& report)
        : storage_(storage), report_(report) {}

    // True when everything the lines name is settled.
    bool Recover(const std::vector<IntentLine>& lines) {
        // Gathered before anything is touched, because SettleAside chooses between deleting an
        // entry and giving it back by this set, wherever in the record the Replaced line stands.
        for (const IntentLine& line : lines) {
            if (line.kind == IntentLine::Kind::Replaced) replaced_.insert(line.hidden);
        }
        bool settled = true;
        for (const IntentLine& line : lines) {
            // The call stands left of && so that it runs even after an earlier line failed; the
            // other way round, one failure would skip the rest.
            if (line.kind == IntentLine::Kind::Aside) settled = SettleAside(line) && settled;
        }
        for (const IntentLine& line : lines) {
            if (line.kind == IntentLine::Kind::Incomplete)
                settled = RemoveIncomplete(line) && settled;
        }
        return settled;
    }

private:
    // The folder a line names. It stays closed when it has gone, or can no
    // longer be reached beneath the storage folder (nothing there is
    // touched); false when it is there and cannot be opened now.
    bool OpenFolder(const std::string& relative, FileDescriptor& folder) const {
        // Cleared so that 0 afterwards means Open refused without a failing system call. ENOENT
        // then gives true with the folder closed, while EACCES, unless the path led outside, gives
        // false and keeps the record.
        errno = 0;
        const StatusCode status = storage_.Open(relative, O_RDONLY | O_DIRECTORY, folder);
        const int error = errno;
        if (status == StatusCode::OK || error == ENOENT || error == ENOTDIR) return true;
        if (status == StatusCode::OutsideAllowedDirectory || error == 0) {
            LOG(warning) << "Recovery: /" << relative
                         << " is no longer reached beneath the storage folder; left";
            return true;
        }
        return false;
    }

    bool SettleAside(const IntentLine& line) {
        // A line with unusable names counts as settled; otherwise it would keep its record for
        // good.
        if (!IsHiddenAsideName(line.hidden) || !IsOneElement(line.name)) return true;
        FileDescriptor folder;
        if (!OpenFolder(line.folder, folder)) return Unsettled(line.folder, line.name);
        // An entry no longer there was settled by an earlier run or never set aside, so going
        // through a record twice does no harm.
        if (!folder.IsValid() || !IsPresentAt(folder.Get(), line.hidden)) return true;
        const std::string shown = JoinPath(line.folder, line.name);
        // The new entry is in place, so the old one is deleted. Without a Replaced line the old
        // entry may be the only copy and is given back instead.
        if (replaced_.count(line.hidden) != 0) {
            if (RemoveEntryAt(folder.Get(), line.hidden) != StatusCode::OK) {
                return Unsettled(line.folder, line.name);
            }
            LOG(warning) << "Recovery: removed what a finished replacement left of " << shown;
            ++report_.replacedRemoved;
            return true;
        }
        std::string given;
        if (!GiveBack(folder.Get(), line.hidden, line.name, given)) {
            return Unsettled(line.folder, line.name);
        }
        // `given` is the name the entry really got; it differs from the recorded one when that was
        // taken.
        if (given == line.name) {
            LOG(warning) << "Recovery: gave back its name to " << shown;
            ++report_.givenBack;
        } else {
            LOG(warning) << "Recovery: " << shown << " is taken; kept both, the older as "
                         << JoinPath(line.folder, given);
            ++report_.keptBoth;
        }
        return true;
    }

    // The line gives only a folder, so every regular file in it with a hidden incomplete name is
    // removed, whichever operation made it.
    bool RemoveIncomplete(const IntentLine& line) {
        FileDescriptor folder;
        std::vector<std::string> names;
        if (!OpenFolder(line.folder, folder)) return Unsettled(line.folder, "");
        if (!folder.IsValid()) return true;
        if (!ReadNamesAt(folder.Get(), names)) return Unsettled(line.folder, "");
        bool settled = true;
        for (const std::string& name : names) {
            struct stat own {};
            if (!IsHiddenIncompleteName(name) || !OwnStatusAt(folder.Get(), name, own) ||
                !S_ISREG(own.st_mode)) {
                continue;
            }
            if (::unlinkat(folder.Get(), name.c_str(), 0) != 0) {
                // Goes on with the other files; the record stays because of this one.
                settled = Unsettled(line.folder, name);
                continue;
            }
            LOG(warning) << "Recovery: removed an interrupted copy in /" << line.folder;
            ++report_.incompleteRemoved;
        }
        return settled;
    }

    // The false it returns lets callers report and fail in one statement.
    bool Unsettled(const std::string& folder, const std::string& name) {
        LOG(error) << "Recovery: could not settle " << JoinPath(folder, name)
                   << "; tried again at the next start";
        ++report_.unsettled;
        return false;
    }

    const StorageRoot& storage_;
    RecoveryReport& report_;
    // Hidden names this record marks as replaced. They are matched by name alone, without the
    // folder, and belong to one record because each gets its own RecordRecovery.
    std::set<std::string> replaced_;
};

} // namespace

RecoveryReport RecoverInterruptedOperations(const std::string& storage,
                                            const std::string& workFolder) {
    RecoveryReport report;
    // The records name folders anywhere in the storage folder, the staging
    // area of uploads included: nothing is reserved from recovery.
    const StorageRoot root(storage);
    FileDescriptor intents;
    std::vector<std::string> names;
    if (!root.IsOpen() ||
        OpenWorkFolder(storage, IntentsFolder(workFolder), intents) != StatusCode::OK ||
        !ReadNamesAt(intents.Get(), names)) {
        return report;
    }
    // Directory order is arbitrary; sorting makes the records run in the same order each time.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        if (!IsRecordName(name) || !ReadRecord(intents.Get(), name, text)) continue;
        ++report.records;
        // A kill after settling but before the unlink only means the record is gone through again.
        if (RecordRecovery(root, report).Recover(ParseIntentLines(text))) {
            ::unlinkat(intents.Get(), name.c_str(), 0);
        }
    }
    return report;
}

} // namespace tesra
