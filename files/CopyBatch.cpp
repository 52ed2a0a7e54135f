#include "files/CopyBatch.h"

#include "files/CopyAside.h"
#include "files/EntryOperations.h"
#include "platform/Flush.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tesra {

namespace {

// A batch is placed once it holds this many files or bytes: descriptors
// held open, and bytes a kill could cost the copy, both stay few.
constexpr size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = 64u << 20;

} // namespace

CopyBatch::CopyBatch(OperationJournal& journal, int folder, bool overwrite)
    : journal_(journal), folder_(folder), overwrite_(overwrite) {}

CopyBatch::~CopyBatch() { Drop(); }

StatusCode CopyBatch::Add(int source, const std::string& name) {
    if (!overwrite_ && IsPresentAt(folder_, name)) return StatusCode::FailedToCopyFile;
    if (!journal_.NoteIncomplete(folder_)) return StatusCode::FailedToCopyFile;
    Waiting copy;
    copy.name = name;
    if (CopyAside(source, folder_, copy.hidden, copy.file) != StatusCode::OK) {
        return StatusCode::FailedToCopyFile;
    }
    struct stat info {};
    if (::fstat(copy.file.Get(), &info) == 0) waitingBytes_ += static_cast<uint64_t>(info.st_size);
    waiting_.push_back(std::move(copy));
    if (waiting_.size() < kBatchFiles && waitingBytes_ < kBatchBytes) return StatusCode::OK;
    return Place();
}

StatusCode CopyBatch::Place() {
    // The bytes on disk first, every file's flush asked for one after the
    // other, then the names, in order, up to the first that fails.
    for (Waiting& copy : waiting_) {
        copy.flushed = FlushFile(copy.file.Get()) && copy.file.Reset();
    }
    const unsigned flags = overwrite_ ? 0 : RENAME_NOREPLACE;
    size_t placed = 0;
    while (placed < waiting_.size() && waiting_[placed].flushed &&
           ::renameat2(folder_, waiting_[placed].hidden.c_str(), folder_,
                       waiting_[placed].name.c_str(), flags) == 0) {
        ++placed;
    }
    const StatusCode status =
        placed == waiting_.size() ? StatusCode::OK : StatusCode::FailedToCopyFile;
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(placed));
    Drop();
    if (placed != 0) FlushFolder(folder_);
    return status;
}

void CopyBatch::Drop() {
    for (Waiting& copy : waiting_) {
        copy.file.Reset();
        ::unlinkat(folder_, copy.hidden.c_str(), 0);
    }
    waiting_.clear();
    waitingBytes_ = 0;
}

} // namespace tesra
