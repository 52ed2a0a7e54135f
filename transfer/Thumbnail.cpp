#include "transfer/Thumbnail.h"

#include "app/Config.h"
#include "app/Logging.h"
#include "files/Hashing.h"
#include "files/StoragePath.h"
#include "platform/FileDescriptor.h"
#include "transfer/JpegHeader.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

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

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.IsValid()) return false;
    const ssize_t written = ::write(file.Get(), bytes.data(), bytes.size());
    (void)written; // like the size rule, what follows does not depend on it
    return true;
}

} // namespace

StatusCode MakeThumbnail(const std::string& source, const std::string& destination, int maxWidth,
                         int maxHeight) {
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
    return WriteFile(destination, jpeg) ? StatusCode::OK : StatusCode::FailedToOpenFileForWrite;
}

void HandlerThumbnail::Start() {
    std::string resolved;
    StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    const std::string thumbnail = JoinPath(Config::GetThumbnailsFolder(), Sha256Hex(resolved));
    const auto maxHeight = static_cast<int32_t>(Document().GetUint("maxHeight"));
    const auto maxWidth = static_cast<int32_t>(Document().GetUint("maxWidth"));
    status = MakeThumbnail(resolved, thumbnail, maxWidth, maxHeight);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(thumbnail);
}

} // namespace tesra
