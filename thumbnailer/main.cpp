// brumet-thumbnailer: the confined helper that makes thumbnails for Brumet.
// It is started by the program, never by hand.

#include "thumbnailer/RequestServer.h"
#include "thumbnailer/ThumbnailDecoder.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

int main() {
    struct stat socket {};
    if (::fstat(tesra::kThumbnailHelperSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        return 2;
    }
    // The image reader takes its pixel limit from the environment when it
    // loads, so the program passes it at start; without it, no decoding.
    const char* limit = std::getenv(tesra::kPixelLimitVariable);
    if (limit == nullptr || std::strtoull(limit, nullptr, 10) != tesra::kMaxThumbnailSourcePixels) {
        return 2;
    }
    ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", tesra::kVideoReaderOptions, 1);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // One thread: decoders fork from here, and a pool would not survive it.
    cv::setNumThreads(0);
    tesra::WarmUpDecoders();
    tesra::ServeThumbnailRequests(tesra::kThumbnailHelperSocket);
    return 0;
}
