/*
 * Writes the intent lines of one file operation to a record of its own and flushes each one before
 * reporting success, so a caller that waits for true before acting has its line on disk. The three
 * public notes each fill an IntentLine and hand it to Note, which opens the record on first use,
 * turns the folder descriptor into a path below the storage folder and appends the text. The
 * destructor unlinks the record unless KeepForRecovery was called. With no storage path, notes
 * succeed and write nothing.
 */
#include "files/OperationJournal.h"

#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/Flush.h"
#include "platform/RandomBytes.h"
#include "platform/Text.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

std::string IntentsFolder(const std::string& workFolder) { return JoinPath(workFolder, "intents"); }

OperationJournal::OperationJournal(std::string storage, std::string intents)
    : storage_(std::move(storage)), intents_(std::move(intents)) {}

OperationJournal::~OperationJournal() {
    if (record_.IsValid() && !kept_) ::unlinkat(folder_.Get(), recordName_.c_str(), 0);
}

bool OperationJournal::NoteIncomplete(int folder) {
    if (storage_.empty()) return true; // no record is kept
    struct stat id {};
    if (::fstat(folder, &id) != 0) return false;
    // Device and inode tell the folder, not the descriptor's number, which the system may give to
    // another folder after a close.
    const auto key = std::make_pair(id.st_dev, id.st_ino);
    if (std::find(incompleteNoted_.begin(), incompleteNoted_.end(), key) !=
        incompleteNoted_.end()) {
        return true;
    }
    IntentLine line;
    line.kind = IntentLine::Kind::Incomplete;
    if (!Note(folder, line)) return false;
    // Remembered only once the line is written, so a note that failed is tried again on the next
    // call.
    incompleteNoted_.push_back(key);
    return true;
}

bool OperationJournal::NoteAside(int folder, const std::string& hidden, const std::string& name) {
    IntentLine line;
    line.kind = IntentLine::Kind::Aside;
    line.hidden = hidden;
    line.name = name;
    return Note(folder, line);
}

bool OperationJournal::NoteReplaced(int folder, const std::string& hidden) {
    IntentLine line;
    line.kind = IntentLine::Kind::Replaced;
    line.hidden = hidden;
    return Note(folder, line);
}

bool OperationJournal::Note(int folder, IntentLine line) {
    if (storage_.empty()) return true; // no record is kept
    if (!Open() || !RelativeFolder(folder, line.folder)) return false;
    const std::string text = FormatIntentLine(line);
    // On disk before the step it guards is taken.
    return WriteAll(record_.Get(), text.data(), text.size()) && FlushFile(record_.Get());
}

// The record, made at the first note; its name is on disk before any line.
bool OperationJournal::Open() {
    if (record_.IsValid()) return true;
    FileDescriptor storage(::open(storage_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!storage.IsValid() || !KernelPath(storage.Get(), canonicalStorage_) ||
        OpenWorkFolder(storage_, intents_, folder_) != StatusCode::OK) {
        return false;
    }
    std::string random;
    RandomBytes(8, random);
    recordName_ = UpperHex(random) + ".intent";
    record_.Reset(::openat(folder_.Get(), recordName_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (record_.IsValid() && FlushFolder(folder_.Get())) return true;
    // A record whose name may not have reached the disk is dropped; with record_ reset, the next
    // note starts over under a new name.
    if (record_.IsValid()) ::unlinkat(folder_.Get(), recordName_.c_str(), 0);
    record_.Reset();
    return false;
}

// The folder's place below the storage folder, as the kernel names it now.
bool OperationJournal::RelativeFolder(int folder, std::string& relative) const {
    std::string path;
    if (!KernelPath(folder, path)) return false;
    if (path == canonicalStorage_) {
        relative.clear();
        return true;
    }
    // The closing slash keeps neighbours apart: with storage "/data", "/data/a/b" gives "a/b"
    // while "/database" is refused.
    const std::string prefix = canonicalStorage_ == "/" ? "/" : canonicalStorage_ + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    relative = path.substr(prefix.size());
    return true;
}

} // namespace tesra
