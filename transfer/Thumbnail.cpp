#include "transfer/Thumbnail.h"

#include "app/Logging.h"
#include "files/CopyName.h"
#include "files/GuardedOperations.h"
#include "files/Hashing.h"
#include "files/StoragePath.h"
#include "files/WorkFolder.h"
#include "platform/FileDescriptor.h"
#include "transfer/JpegHeader.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tesra {

namespace {

struct Size {
    int width = 0;
    int height = 0;
};

// The reduced size of a W x H picture in the box: one scale for both sides,
// never above 1, each side truncated.
Size ScaledSize(int width, int height, int maxWidth, int maxHeight) {
    const double wr = static_cast<double>(std::min(maxWidth, width)) / width;
    const double hr = static_cast<double>(std::min(maxHeight, height)) / height;
    const double scale = wr <= hr ? wr : hr;
    return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

// A JPEG decoded at the smallest reduced scale that still covers the
// target, turned upright; the size rule uses the full upright size.
bool DecodeJpeg(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
                Size& full) {
    JpegHeader header;
    if (!ReadJpegHeader(source, header)) return false;
    full = {header.OrientedWidth(), header.OrientedHeight()};
    const Size target = ScaledSize(full.width, full.height, maxWidth, maxHeight);
    static const struct {
        int factor;
        int flag;
    } scales[] = {{8, cv::IMREAD_REDUCED_COLOR_8},
                  {4, cv::IMREAD_REDUCED_COLOR_4},
                  {2, cv::IMREAD_REDUCED_COLOR_2},
                  {1, cv::IMREAD_COLOR}};
    for (const auto& scale : scales) {
        if (full.width / scale.factor >= target.width &&
            full.height / scale.factor >= target.height) {
            picture = cv::imread(source, scale.flag);
            return !picture.empty();
        }
    }
    return false;
}

// Any other picture the image reader knows, upright, at full size.
bool DecodePicture(const std::string& source, cv::Mat& picture, Size& full) {
    picture = cv::imread(source, cv::IMREAD_COLOR);
    full = {picture.cols, picture.rows};
    return !picture.empty();
}

// The first frame of a video (or of a picture only the video reader opens).
bool DecodeVideoFrame(const std::string& source, cv::Mat& picture, Size& full) {
    // The file reader only: other back ends read name patterns or pipelines.
    cv::VideoCapture capture(source, cv::CAP_FFMPEG);
    if (!capture.isOpened() || !capture.read(picture) || picture.empty()) return false;
    full = {picture.cols, picture.rows};
    return true;
}

bool Decode(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture, Size& full) {
    return DecodeJpeg(source, maxWidth, maxHeight, picture, full) ||
           DecodePicture(source, picture, full) || DecodeVideoFrame(source, picture, full);
}

// The thumbnail stored in the cache folder as `name`: written under a fresh
// hidden name (never through a link, never into another request's file)
// and renamed into place once whole. `out` is the stored file, open at its
// start.
StatusCode StoreThumbnail(int cache, const std::string& name,
                          const std::vector<unsigned char>& bytes, FileDescriptor& out) {
    const std::string aside = HiddenPartialName();
    out.Reset(
        ::openat(cache, aside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsValid()) return StatusCode::FailedToOpenFileForWrite;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.Get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    if (written != bytes.size() || ::renameat(cache, aside.c_str(), cache, name.c_str()) != 0 ||
        ::lseek(out.Get(), 0, SEEK_SET) != 0) {
        ::unlinkat(cache, aside.c_str(), 0);
        out.Reset();
        return StatusCode::FailedToWriteToFile;
    }
    return StatusCode::OK;
}

// The decoders take names: an open file is named through the process's own
// descriptor table, so they read exactly the file that was checked.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

StatusCode MakeThumbnail(int sourceFile, int cache, const std::string& name, int maxWidth,
                         int maxHeight, FileDescriptor& out) {
    const std::string source = DescriptorPath(sourceFile);
    static const bool quiet = [] {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        return true;
    }();
    (void)quiet;
    if (maxWidth <= 0) maxWidth = kDefaultThumbnailSide;
    if (maxHeight <= 0) maxHeight = kDefaultThumbnailSide;
    std::vector<unsigned char> jpeg;
    try {
        cv::Mat picture;
        Size full;
        if (!Decode(source, maxWidth, maxHeight, picture, full)) {
            return StatusCode::Unsupported;
        }
        const Size size = ScaledSize(full.width, full.height, maxWidth, maxHeight);
        if (size.width < 1 || size.height < 1) {
            return StatusCode::InvalidPictureSize;
        }
        cv::Mat reduced;
        cv::resize(picture, reduced, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
        if (!cv::imencode(".jpg", reduced, jpeg)) {
            return StatusCode::Unsupported;
        }
    } catch (const cv::Exception& error) {
        LOG(error) << error.what();
        return StatusCode::Unsupported;
    }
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
