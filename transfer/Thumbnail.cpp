#include "transfer/Thumbnail.h"

#include "files/GuardedOperations.h"
#include "files/HiddenNames.h"
#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/DiskReserve.h"
#include "platform/FileDescriptor.h"
#include "platform/Hashing.h"
#include "platform/WriteAll.h"
#include "transfer/ThumbnailHelper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tesra {

namespace {

// The bytes written whole, and the file made ready to be read from its start.
bool WriteWhole(int fd, const std::vector<unsigned char>& bytes) {
    return WriteAll(fd, bytes.data(), bytes.size()) && ::lseek(fd, 0, SEEK_SET) == 0;
}

// On a volume at its reserve a thumbnail is not stored: it is held in
// memory for this one answer instead.
StatusCode KeepInMemory(const std::vector<unsigned char>& bytes, FileDescriptor& out) {
    out.Reset(::memfd_create("thumbnail", MFD_CLOEXEC));
    if (out.IsValid() && WriteWhole(out.Get(), bytes)) return StatusCode::OK;
    out.Reset();
    return StatusCode::FailedToWriteToFile;
}

// The thumbnail stored in the cache folder as `name`: written under a fresh
// hidden name (never through a link, never into another request's file)
// and renamed into place once whole. `out` is the stored file, open at its
// start.
StatusCode StoreThumbnail(int cache, const std::string& name,
                          const std::vector<unsigned char>& bytes, FileDescriptor& out) {
    if (!LeavesReserveOn(cache, bytes.size())) return KeepInMemory(bytes, out);
    const std::string aside = HiddenIncompleteName();
    out.Reset(
        ::openat(cache, aside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsValid()) return StatusCode::FailedToOpenFileForWrite;
    if (!WriteWhole(out.Get(), bytes) ||
        ::renameat(cache, aside.c_str(), cache, name.c_str()) != 0) {
        ::unlinkat(cache, aside.c_str(), 0);
        out.Reset();
        return StatusCode::FailedToWriteToFile;
    }
    return StatusCode::OK;
}

} // namespace

StatusCode MakeThumbnail(int source, int cache, const std::string& name, int maxWidth,
                         int maxHeight, FileDescriptor& out) {
    std::vector<unsigned char> jpeg;
    const StatusCode status = ThumbnailHelper::Shared().Make(source, maxWidth, maxHeight, jpeg);
    if (status != StatusCode::OK) return status;
    return StoreThumbnail(cache, name, jpeg, out);
}

void HandlerThumbnail::Start() {
    std::string resolved;
    FileDescriptor source;
    FileDescriptor cache;
    StatusCode status =
        OpenFileInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()), source, &resolved);
    // A folder, or a file that cannot be read, gives no picture.
    if (status == StatusCode::FailedToOpenFileForRead) status = StatusCode::Unsupported;
    if (status == StatusCode::OK) {
        status = OpenWorkFolder(Context().storageFolder, Context().thumbnailsFolder, cache);
    }
    FileDescriptor thumbnail;
    if (status == StatusCode::OK) {
        const auto maxHeight = static_cast<int32_t>(Document().GetUint("maxHeight"));
        const auto maxWidth = static_cast<int32_t>(Document().GetUint("maxWidth"));
        status = MakeThumbnail(source.Get(), cache.Get(), Sha256Hex(resolved), maxWidth, maxHeight,
                               thumbnail);
    }
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(std::move(thumbnail));
}

} // namespace tesra
