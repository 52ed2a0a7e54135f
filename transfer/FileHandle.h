#pragma once

#include "platform/FileDescriptor.h"
#include "platform/WriteBehind.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace tesra {

// One file held open for a transfer, locked: a file held for writing by
// one handle, of this program or of a cooperating one, is held by no other;
// a file held for reading may be read by others at the same time (a reader
// never locks out a reader). Reads and writes are sequential and each call
// is serialised with the others.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // An existing regular file, for reading.
    bool OpenForRead(const std::string& path);
    // Creates missing folders above the file, then the file itself or
    // empties it; for writing.
    bool OpenForWrite(const std::string& path);
    // The same for a file the caller opened already (beneath a root):
    // `path` only names it.
    bool OpenForRead(const std::string& path, FileDescriptor file);
    bool OpenForWrite(const std::string& path, FileDescriptor file);
    bool IsOpen() const;
    // True when nothing was open or the close succeeded.
    bool Close();

    // Up to `count` bytes from the current position into a buffer of the
    // caller's; `got` bytes arrived (none at the end).
    bool ReadInto(char* buffer, size_t count, size_t& got);
    // The bytes between the current position and the file's end, as the
    // file stands now; 0 when nothing is open.
    uint64_t BytesLeft() const;
    // All of `data` at the current position. Refused when the volume's free
    // space would fall below its reserve (the file is then emptied: it
    // will never be placed). Written bytes go on to the disk behind the
    // writer instead of piling up in the cache.
    bool Write(const std::string& data);
    bool Write(const char* data, size_t size);
    // Whether a write failed or fell short since the file was opened: what
    // it holds is then incomplete.
    bool HasFailedWrite() const;

    const std::string& GetPath() const { return path_; }

private:
    // Takes the open file with the lock (LOCK_SH or LOCK_EX), without waiting.
    bool OpenLocked(int fd, int lock);

    mutable std::mutex lock_;
    std::string path_;
    FileDescriptor fd_;
    WriteBehind writeBehind_; // what was written since the file was opened
    bool writeFailed_ = false;
};

} // namespace tesra
