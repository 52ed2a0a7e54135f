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

// The thumbnails made since the program started, kept in the working
// folder's thumbnails folder (emptied at every start) and found again by
// the picture's path, its version (device, inode, size, modification time)
// and the box: a picture asked for again is not decoded again, and a
// changed picture is never answered from the cache.
//
// The cache holds kBudget bytes at most, the least recently used going
// first. A thumbnail over kMaxStoredSide pixels on its long side, or one
// that would take the disk into its reserve, is answered from memory and
// never kept. The entries of a picture removed, moved or replaced go
// (Forget).
class ThumbnailCache {
public:
    static constexpr uint64_t kBudget = 64u << 20;
    static constexpr int kMaxStoredSide = 1024;

    static ThumbnailCache& Shared();

    // The thumbnail kept for this version of the picture `source` (found at
    // `path`) in this box, opened into `out` from the open folder `cache`;
    // false when none is kept.
    bool Find(int cache, const std::string& path, const struct stat& source, int maxWidth,
              int maxHeight, FileDescriptor& out);
    // Keeps the thumbnail `jpeg` of the picture when it may, and opens it
    // into `out`, from the cache or from memory.
    StatusCode Keep(int cache, const std::string& path, const struct stat& source, int maxWidth,
                    int maxHeight, const std::vector<unsigned char>& jpeg, FileDescriptor& out);
    // Drops the entries of the picture at `path` and of everything below it;
    // their files go at the cache's next use.
    void Forget(const std::string& path);

    uint64_t BytesKept();

private:
    struct Entry {
        std::string name; // in the thumbnails folder
        std::string path; // the picture's
        struct stat version {};
        uint64_t bytes = 0;
        uint64_t lastUse = 0;
    };

    // The folder in use: another one (a new storage folder) starts afresh.
    void UseFolder(int cache);
    void Drop(std::map<std::string, Entry>::iterator entry);
    void RemoveDropped(int cache);
    void KeepWithinBudget(int cache);

    std::mutex lock_;
    std::map<std::string, Entry> entries_; // by key
    std::vector<std::string> dropped_;     // names of files to remove
    uint64_t bytes_ = 0;
    uint64_t uses_ = 0;
    struct stat folder_ {};
};

} // namespace tesra
