#pragma once

#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tesra {

// The thumbnails made, kept across restarts in a folder of the user's own
// (the user's cache folder, never the storage folder), each under the
// identity of the picture's version and the box: device, inode, size,
// modification time in nanoseconds, width and height. A changed or
// replaced picture has another key and is never answered from the cache;
// a picture moved within its volume keeps its entry. The cache is asked
// only about a file the request has already opened within its scope, so
// it never answers for a file the asker cannot reach.
//
// An entry is a header (a mark, the length and the SHA-256 of the JPEG)
// followed by the JPEG: one that does not check out is removed and the
// thumbnail made again, never served. The cache holds its budget in bytes
// at most, the least recently used going first (a use is recorded as the
// entry's modification time, so the order outlives the process). A
// thumbnail over kMaxStoredSide pixels on its long side, or one that would
// take the cache's volume into its reserve, is answered from memory and
// never kept.
class ThumbnailCache {
public:
    static constexpr uint64_t kDefaultBudget = 512u << 20;
    static constexpr int kMaxStoredSide = 1024;

    static ThumbnailCache& Shared();

    // The most the entries may take together; the oldest go at the next
    // thumbnail kept.
    void SetBudget(uint64_t bytes);

    // The thumbnail kept for this version of the picture `source` in this
    // box, from the open folder `cache`, opened into `out`; false when none
    // is kept (or the one kept did not check out, and is gone).
    bool Find(int cache, const struct stat& source, int maxWidth, int maxHeight,
              FileDescriptor& out);
    // Keeps the thumbnail `jpeg` of the picture when it may, and opens it
    // into `out`.
    StatusCode Keep(int cache, const struct stat& source, int maxWidth, int maxHeight,
                    const std::vector<unsigned char>& jpeg, FileDescriptor& out);

    // A thumbnail that is not kept: held in memory for one answer, ready to
    // be read from its start.
    static StatusCode InMemory(const std::vector<unsigned char>& jpeg, FileDescriptor& out);

    // The bytes the entries take on disk.
    uint64_t BytesKept();
    // Forgets what it has read of its folder, as a new process starts.
    void ForgetIndex();

private:
    struct Entry {
        uint64_t bytes = 0;
        int64_t lastUse = 0; // nanoseconds since the epoch
    };
    using Entries = std::map<std::string, Entry>;

    // The folder in use, its entries read once from the disk.
    void UseFolder(int cache);
    void Remove(int cache, Entries::iterator entry);
    void KeepWithinBudget(int cache);

    std::mutex lock_;
    Entries entries_; // by key, which is the entry's file name
    uint64_t bytes_ = 0;
    uint64_t budget_ = kDefaultBudget;
    bool indexed_ = false;
    struct stat folder_ {};
};

} // namespace tesra
