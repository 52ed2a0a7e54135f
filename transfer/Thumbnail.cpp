#include "transfer/Thumbnail.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/FileDescriptor.h"
#include "transfer/ThumbnailCache.h"
#include "transfer/ThumbnailHelper.h"

#include <sys/stat.h>

namespace tesra {

StatusCode ThumbnailOf(int source, const std::string& path, int cache, int maxWidth, int maxHeight,
                       FileDescriptor& out) {
    struct stat version {};
    if (::fstat(source, &version) != 0) return StatusCode::Unsupported;
    ThumbnailCache& kept = ThumbnailCache::Shared();
    if (kept.Find(cache, path, version, maxWidth, maxHeight, out)) return StatusCode::OK;
    std::vector<unsigned char> jpeg;
    const StatusCode status = ThumbnailHelper::Shared().Make(source, maxWidth, maxHeight, jpeg);
    if (status != StatusCode::OK) return status;
    return kept.Keep(cache, path, version, maxWidth, maxHeight, jpeg, out);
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
        status = ThumbnailOf(source.Get(), resolved, cache.Get(), maxWidth, maxHeight, thumbnail);
    }
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(std::move(thumbnail));
}

} // namespace tesra
