/*
 * Keeps finished thumbnails as checked files in a folder and answers each request with a copy in
 * memory, so evicting a file does not disturb an answer already given. An index of names, sizes
 * and last uses mirrors the folder. Find and Keep both bring that index in line with the folder
 * they are given and trim it to the budget before looking anything up. lock_ guards the index and
 * is held across the file work on entries; UseFolder, Remove and KeepWithinBudget expect it to be
 * held already.
 */
#include "transfer/ThumbnailCache.h"

#include "files/HiddenNames.h"
#include "platform/DiskReserve.h"
#include "platform/Hashing.h"
#include "platform/WriteAll.h"
#include "thumbnailer/JpegHeader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace tesra {

namespace {

// The header of an entry: this mark, the JPEG's length in 16 hexadecimal
// digits and its SHA-256 in 64.
constexpr char kMark[] = "BRUMET-THUMBNAIL-1\n";
constexpr size_t kMarkBytes = sizeof(kMark) - 1;
// 19 + 16 + 64 = 99 bytes; the mark's terminating zero is not stored.
constexpr size_t kHeaderBytes = kMarkBytes + 16 + 64;
// No thumbnail kept comes near this; a larger entry is not one of ours.
constexpr size_t kMaxEntryBytes = 16u << 20;

// A source that is replaced, resized or modified gets a new key, so its old entry is no longer
// found and stays until eviction. The separators keep boxes such as 12x3 and 1x23 apart.
std::string KeyOf(const struct stat& source, int maxWidth, int maxHeight) {
    std::ostringstream identity;
    identity << source.st_dev << ':' << source.st_ino << ':' << source.st_size << ':'
             << source.st_mtim.tv_sec << '.' << source.st_mtim.tv_nsec << ':' << maxWidth << 'x'
             << maxHeight;
    return Sha256Hex(identity.str());
}

bool IsKey(const std::string& name) {
    return name.size() == 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(c) != 0; });
}

// One scale for file times and the clock, so that they compare directly: 5 s and 7 ns become
// 5000000007.
int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The real-time clock, because last uses are also read back from file modification times.
int64_t Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

std::string HeaderOf(const std::vector<unsigned char>& jpeg) {
    // Sixteen digits and the terminating zero; a length of 4660 is written as 0000000000001234.
    char length[17];
    std::snprintf(length, sizeof length, "%016zx", jpeg.size());
    return std::string(kMark) + length + Sha256Hex(std::string(jpeg.begin(), jpeg.end()));
}

// Judges the picture's real size from its JPEG header, not the box that was asked for; a header
// that cannot be read means the picture is not kept.
bool IsSmallEnoughToKeep(const std::vector<unsigned char>& jpeg) {
    std::istringstream in(std::string(jpeg.begin(), jpeg.end()));
    JpegHeader header;
    return ReadJpegHeader(in, jpeg.size(), header) &&
           std::max(header.width, header.height) <= ThumbnailCache::kMaxStoredSide;
}

// The JPEG of an entry file, when the entry checks out whole.
bool ReadEntry(int file, std::vector<unsigned char>& jpeg) {
    // The checks are made on the open file, and its size is bounded before memory is set aside for
    // it.
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(kHeaderBytes) ||
        info.st_size > static_cast<off_t>(kMaxEntryBytes)) {
        return false;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    if (::pread(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return false;
    }
    jpeg.assign(bytes.begin() + kHeaderBytes, bytes.end());
    // Building the header again from the bytes read checks mark, length and hash in one
    // comparison. On a mismatch jpeg is still filled, so callers must heed the result.
    return bytes.compare(0, kHeaderBytes, HeaderOf(jpeg)) == 0;
}

// Written under a fresh hidden name (never through a link, never into
// another request's file) and renamed into place once whole.
bool Store(int cache, const std::string& name, const std::vector<unsigned char>& jpeg) {
    const std::string hidden = HiddenIncompleteName();
    const FileDescriptor file(::openat(cache, hidden.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const std::string header = HeaderOf(jpeg);
    // The rename comes last, so an entry's name never stands for a half-written file.
    if (file.IsValid() && WriteAll(file.Get(), header.data(), header.size()) &&
        WriteAll(file.Get(), jpeg.data(), jpeg.size()) &&
        ::renameat(cache, hidden.c_str(), cache, name.c_str()) == 0) {
        return true;
    }
    ::unlinkat(cache, hidden.c_str(), 0);
    return false;
}

} // namespace

// One instance for the process, because the index and its lock only help when callers share them.
ThumbnailCache& ThumbnailCache::Shared() {
    static ThumbnailCache cache;
    return cache;
}

StatusCode ThumbnailCache::InMemory(const std::vector<unsigned char>& jpeg, FileDescriptor& out) {
    out.Reset(::memfd_create("thumbnail", MFD_CLOEXEC));
    // Writing leaves the offset at the end; without the rewind a reader would find nothing.
    if (out.IsValid() && WriteAll(out.Get(), jpeg.data(), jpeg.size()) &&
        ::lseek(out.Get(), 0, SEEK_SET) == 0) {
        return StatusCode::OK;
    }
    out.Reset();
    return StatusCode::FailedToWriteToFile;
}

// Evicts nothing itself: a smaller budget takes effect at the next Find or Keep.
void ThumbnailCache::SetBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    budget_ = bytes;
}

bool ThumbnailCache::Find(int cache, const struct stat& source, int maxWidth, int maxHeight,
                          FileDescriptor& out) {
    std::lock_guard<std::mutex> guard(lock_);
    UseFolder(cache);
    KeepWithinBudget(cache);
    const auto entry = entries_.find(KeyOf(source, maxWidth, maxHeight));
    if (entry == entries_.end()) return false;
    const FileDescriptor file(
        ::openat(cache, entry->first.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    std::vector<unsigned char> jpeg;
    // A vanished or damaged entry is dropped from both folder and index, so the thumbnail is made
    // afresh.
    if (!file.IsValid() || !ReadEntry(file.Get(), jpeg)) {
        Remove(cache, entry);
        return false;
    }
    // The entry itself is sound here, so it stays although this request counts as a miss.
    if (InMemory(jpeg, out) != StatusCode::OK) return false;
    // The use outlives the process: the order of eviction is on the disk.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::futimens(file.Get(), times);
    entry->second.lastUse = Now();
    return true;
}

StatusCode ThumbnailCache::Keep(int cache, const struct stat& source, int maxWidth, int maxHeight,
                                const std::vector<unsigned char>& jpeg, FileDescriptor& out) {
    // The answer is made first; whatever goes wrong with keeping it afterwards does not change the
    // result.
    const StatusCode answered = InMemory(jpeg, out);
    const uint64_t bytes = kHeaderBytes + jpeg.size();
    if (answered != StatusCode::OK || !IsSmallEnoughToKeep(jpeg) ||
        !LeavesReserveOn(cache, bytes)) {
        return answered;
    }
    const std::string key = KeyOf(source, maxWidth, maxHeight);
    std::lock_guard<std::mutex> guard(lock_);
    UseFolder(cache);
    KeepWithinBudget(cache);
    // An entry larger than the whole budget would push out the others and then itself.
    if (bytes > budget_) return answered;
    const auto old = entries_.find(key);
    // Two requests may miss the same thumbnail and both come to keep it; removing the earlier
    // entry first stops its bytes being counted twice.
    if (old != entries_.end()) Remove(cache, old);
    if (!Store(cache, key, jpeg)) return answered;
    entries_[key] = Entry{bytes, Now()};
    bytes_ += bytes;
    // The new entry can take the total over the budget. With a budget of 100, entries of 60 (the
    // oldest) and 30 and a new one of 20 make 110, and removing the 60 leaves 50.
    KeepWithinBudget(cache);
    return answered;
}

uint64_t ThumbnailCache::BytesKept() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

void ThumbnailCache::ForgetIndex() {
    std::lock_guard<std::mutex> guard(lock_);
    // The entries and their total stay until the next Find or Keep lists the folder again.
    indexed_ = false;
}

void ThumbnailCache::UseFolder(int cache) {
    struct stat folder {};
    if (::fstat(cache, &folder) != 0) return;
    // Device and inode tell whether this is the folder already indexed, whichever descriptor it
    // comes through.
    if (indexed_ && folder.st_dev == folder_.st_dev && folder.st_ino == folder_.st_ino) return;
    entries_.clear();
    bytes_ = 0;
    folder_ = folder;
    indexed_ = true;
    // The listing gets a descriptor of its own, because closedir closes the one it was given and
    // cache belongs to the caller.
    const int listing = ::openat(cache, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const names = listing < 0 ? nullptr : ::fdopendir(listing);
    if (names == nullptr) {
        if (listing >= 0) ::close(listing);
        return;
    }
    for (const dirent* item = ::readdir(names); item != nullptr; item = ::readdir(names)) {
        const std::string name = item->d_name;
        struct stat info {};
        // Store runs under the same lock, so no file this cache is still writing can be caught
        // here.
        if (IsHiddenIncompleteName(name)) {
            ::unlinkat(cache, name.c_str(), 0); // cut short by a kill
        } else if (IsKey(name) && ::fstatat(cache, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(info.st_mode)) {
            // The file's size includes the header, as in Keep, and its modification time is the
            // last use that Find recorded.
            entries_[name] = Entry{static_cast<uint64_t>(info.st_size), Nanoseconds(info.st_mtim)};
            bytes_ += static_cast<uint64_t>(info.st_size);
        }
    }
    ::closedir(names);
}

void ThumbnailCache::Remove(int cache, Entries::iterator entry) {
    ::unlinkat(cache, entry->first.c_str(), 0);
    // The total is unsigned; the bound keeps it from wrapping below zero.
    bytes_ -= std::min(bytes_, entry->second.bytes);
    entries_.erase(entry);
}

void ThumbnailCache::KeepWithinBudget(int cache) {
    if (bytes_ <= budget_) return;
    // Sorted iterators give the least recently used first. This relies on erasing one entry
    // leaving the iterators to the others valid.
    std::vector<Entries::iterator> byAge;
    byAge.reserve(entries_.size());
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        byAge.push_back(entry);
    std::sort(byAge.begin(), byAge.end(),
              [](const auto& a, const auto& b) { return a->second.lastUse < b->second.lastUse; });
    for (const auto& entry : byAge) {
        if (bytes_ <= budget_) break;
        Remove(cache, entry);
    }
}

} // namespace tesra
