#include "transfer/Thumbnail.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "platform/FileDescriptor.h"
#include "platform/Logging.h"
#include "platform/PrivateFolder.h"
#include "transfer/ThumbnailCache.h"
#include "transfer/ThumbnailHelper.h"

#include <atomic>
#include <sys/stat.h>

namespace tesra {

namespace {

// Without its cache folder a thumbnail is made and answered all the same;
// the log says so once.
void OpenCacheFolder(const std::string& path, FileDescriptor& cache) {
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!OpenPrivateFolder(path, cache) && !told.test_and_set()) {
        LOG(warning) << "Thumbnails are not kept: the cache folder \"" << path
                     << "\" cannot be used";
    }
}

} // namespace

StatusCode ThumbnailOf(int source, int cache, int maxWidth, int maxHeight, FileDescriptor& out) {
    struct stat version {};
    if (::fstat(source, &version) != 0) return StatusCode::Unsupported;
    ThumbnailCache& kept = ThumbnailCache::Shared();
    if (cache >= 0 && kept.Find(cache, version, maxWidth, maxHeight, out)) return StatusCode::OK;
    std::vector<unsigned char> jpeg;
    const StatusCode status = ThumbnailHelper::Shared().Make(source, maxWidth, maxHeight, jpeg);
    if (status != StatusCode::OK) return status;
    if (cache < 0) return ThumbnailCache::InMemory(jpeg, out);
    return kept.Keep(cache, version, maxWidth, maxHeight, jpeg, out);
}

void HandlerThumbnail::Start() {
    // The scope first: the cache is asked only about a file this request
    // could open within its root.
    FileDescriptor source;
    StatusCode status =
        OpenFileInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()), source);
    // A folder, or a file that cannot be read, gives no picture.
    if (status == StatusCode::FailedToOpenFileForRead) status = StatusCode::Unsupported;
    FileDescriptor thumbnail;
    if (status == StatusCode::OK) {
        FileDescriptor cache;
        OpenCacheFolder(Context().thumbnailsFolder, cache);
        const auto maxHeight = static_cast<int32_t>(Document().GetUint("maxHeight"));
        const auto maxWidth = static_cast<int32_t>(Document().GetUint("maxWidth"));
        status = ThumbnailOf(source.Get(), cache.Get(), maxWidth, maxHeight, thumbnail);
    }
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(std::move(thumbnail));
}

} // namespace tesra
