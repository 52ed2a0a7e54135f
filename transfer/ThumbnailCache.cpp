#include "transfer/ThumbnailCache.h"

#include "files/HiddenNames.h"
#include "files/StoragePath.h"
#include "platform/DiskReserve.h"
#include "platform/Hashing.h"
#include "platform/WriteAll.h"
#include "thumbnailer/JpegHeader.h"

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace tesra {

namespace {

std::string KeyOf(const std::string& path, int maxWidth, int maxHeight) {
    return Sha256Hex(path + "\n" + std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
}

bool SameVersion(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
           first.st_size == second.st_size && first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
           first.st_mtim.tv_nsec == second.st_mtim.tv_nsec;
}

bool IsSmallEnoughToKeep(const std::vector<unsigned char>& jpeg) {
    std::istringstream in(std::string(jpeg.begin(), jpeg.end()));
    JpegHeader header;
    return ReadJpegHeader(in, jpeg.size(), header) &&
           std::max(header.width, header.height) <= ThumbnailCache::kMaxStoredSide;
}

// The bytes written whole, and the file made ready to be read from its start.
bool WriteWhole(int fd, const std::vector<unsigned char>& bytes) {
    return WriteAll(fd, bytes.data(), bytes.size()) && ::lseek(fd, 0, SEEK_SET) == 0;
}

// A thumbnail that is not kept: held in memory for this one answer.
StatusCode InMemory(const std::vector<unsigned char>& jpeg, FileDescriptor& out) {
    out.Reset(::memfd_create("thumbnail", MFD_CLOEXEC));
    if (out.IsValid() && WriteWhole(out.Get(), jpeg)) return StatusCode::OK;
    out.Reset();
    return StatusCode::FailedToWriteToFile;
}

// Written under a fresh hidden name (never through a link, never into
// another request's file) and renamed into place once whole.
bool Store(int cache, const std::string& name, const std::vector<unsigned char>& jpeg,
           FileDescriptor& out) {
    const std::string hidden = HiddenIncompleteName();
    out.Reset(
        ::openat(cache, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.IsValid() && WriteWhole(out.Get(), jpeg) &&
        ::renameat(cache, hidden.c_str(), cache, name.c_str()) == 0) {
        return true;
    }
    ::unlinkat(cache, hidden.c_str(), 0);
    out.Reset();
    return false;
}

} // namespace

ThumbnailCache& ThumbnailCache::Shared() {
    static ThumbnailCache cache;
    return cache;
}

bool ThumbnailCache::Find(int cache, const std::string& path, const struct stat& source,
                          int maxWidth, int maxHeight, FileDescriptor& out) {
    std::lock_guard<std::mutex> guard(lock_);
    UseFolder(cache);
    RemoveDropped(cache);
    const auto entry = entries_.find(KeyOf(path, maxWidth, maxHeight));
    if (entry == entries_.end()) return false;
    if (!SameVersion(entry->second.version, source)) {
        Drop(entry);
        RemoveDropped(cache);
        return false;
    }
    out.Reset(::openat(cache, entry->second.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.IsValid()) {
        Drop(entry);
        return false;
    }
    entry->second.lastUse = ++uses_;
    return true;
}

StatusCode ThumbnailCache::Keep(int cache, const std::string& path, const struct stat& source,
                                int maxWidth, int maxHeight, const std::vector<unsigned char>& jpeg,
                                FileDescriptor& out) {
    if (!IsSmallEnoughToKeep(jpeg) || !LeavesReserveOn(cache, jpeg.size())) {
        return InMemory(jpeg, out);
    }
    const std::string key = KeyOf(path, maxWidth, maxHeight);
    std::lock_guard<std::mutex> guard(lock_);
    UseFolder(cache);
    const auto old = entries_.find(key);
    if (old != entries_.end()) Drop(old);
    RemoveDropped(cache);
    if (!Store(cache, key, jpeg, out)) return InMemory(jpeg, out);
    Entry& entry = entries_[key];
    entry = Entry{key, path, source, jpeg.size(), ++uses_};
    bytes_ += jpeg.size();
    KeepWithinBudget(cache);
    return StatusCode::OK;
}

void ThumbnailCache::Forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const auto next = std::next(entry);
        if (IsInside(entry->second.path, path)) Drop(entry);
        entry = next;
    }
}

uint64_t ThumbnailCache::BytesKept() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

void ThumbnailCache::UseFolder(int cache) {
    struct stat folder {};
    if (::fstat(cache, &folder) != 0) return;
    if (folder.st_dev == folder_.st_dev && folder.st_ino == folder_.st_ino) return;
    // Another folder: what was kept in the last one goes with it at the
    // next start.
    entries_.clear();
    dropped_.clear();
    bytes_ = 0;
    folder_ = folder;
}

void ThumbnailCache::Drop(std::map<std::string, Entry>::iterator entry) {
    bytes_ -= std::min(bytes_, entry->second.bytes);
    dropped_.push_back(entry->second.name);
    entries_.erase(entry);
}

void ThumbnailCache::RemoveDropped(int cache) {
    for (const std::string& name : dropped_)
        ::unlinkat(cache, name.c_str(), 0);
    dropped_.clear();
}

void ThumbnailCache::KeepWithinBudget(int cache) {
    while (bytes_ > kBudget && !entries_.empty()) {
        const auto oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
        Drop(oldest);
    }
    RemoveDropped(cache);
}

} // namespace tesra
