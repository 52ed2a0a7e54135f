#include "thumbnailer/ThumbnailDecoder.h"

#include "thumbnailer/JpegHeader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>

namespace tesra {

const char* const kVideoReaderOptions =
    "format_whitelist;mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts"
    "|protocol_whitelist;file";

namespace {

struct Size {
    int width = 0;
    int height = 0;

    bool IsTooLarge() const {
        return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
               kMaxThumbnailSourcePixels;
    }
};

// What one reader made of the source.
enum class Read { Decoded, NotMine, Refused };

// The reduced size of a W x H picture in the box: one scale for both sides,
// never above 1, each side truncated.
Size ScaledSize(Size full, int maxWidth, int maxHeight) {
    const double wr = static_cast<double>(std::min(maxWidth, full.width)) / full.width;
    const double hr = static_cast<double>(std::min(maxHeight, full.height)) / full.height;
    const double scale = wr <= hr ? wr : hr;
    return {static_cast<int>(full.width * scale), static_cast<int>(full.height * scale)};
}

// A JPEG decoded at the smallest reduced scale that still covers the
// target, turned upright; the size rule uses the full upright size.
Read ReadJpeg(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
              Size& full) {
    JpegHeader header;
    if (!ReadJpegHeader(source, header)) return Read::NotMine;
    full = {header.OrientedWidth(), header.OrientedHeight()};
    if (full.IsTooLarge()) return Read::Refused;
    const Size target = ScaledSize(full, maxWidth, maxHeight);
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
            return picture.empty() ? Read::NotMine : Read::Decoded;
        }
    }
    return Read::NotMine;
}

// Any other picture the image reader knows, upright, at full size. The
// reader itself refuses a header over the pixel limit, which the helper's
// environment sets.
Read ReadPicture(const std::string& source, cv::Mat& picture, Size& full) {
    picture = cv::imread(source, cv::IMREAD_COLOR);
    full = {picture.cols, picture.rows};
    return picture.empty() ? Read::NotMine : Read::Decoded;
}

// The first frame of a video, once its stated size is within the limit.
Read ReadVideoFrame(const std::string& source, cv::Mat& picture, Size& full) {
    cv::VideoCapture capture(source, cv::CAP_FFMPEG);
    if (!capture.isOpened()) return Read::NotMine;
    const Size stated = {static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                         static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT))};
    if (stated.IsTooLarge()) return Read::Refused;
    if (!capture.read(picture) || picture.empty()) return Read::NotMine;
    full = {picture.cols, picture.rows};
    return full.IsTooLarge() ? Read::Refused : Read::Decoded;
}

Read ReadSource(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
                Size& full) {
    Read read = ReadJpeg(source, maxWidth, maxHeight, picture, full);
    if (read == Read::NotMine) read = ReadPicture(source, picture, full);
    if (read == Read::NotMine) read = ReadVideoFrame(source, picture, full);
    return read;
}

} // namespace

void WarmUpDecoders() {
    try {
        const cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(90, 120, 150));
        std::vector<unsigned char> bytes;
        for (const char* format : {".jpg", ".png"}) {
            if (cv::imencode(format, picture, bytes)) cv::imdecode(bytes, cv::IMREAD_COLOR);
        }
        cv::VideoCapture capture;
        capture.open("/dev/null", cv::CAP_FFMPEG);
    } catch (const cv::Exception&) {
        // A reader that cannot start now is started by the decoder instead.
    }
}

ThumbnailOutcome DecodeThumbnail(const std::string& source, int maxWidth, int maxHeight,
                                 std::vector<unsigned char>& jpeg) {
    if (maxWidth <= 0) maxWidth = kDefaultThumbnailSide;
    if (maxHeight <= 0) maxHeight = kDefaultThumbnailSide;
    try {
        cv::Mat picture;
        Size full;
        const Read read = ReadSource(source, maxWidth, maxHeight, picture, full);
        if (read == Read::Refused) return ThumbnailOutcome::TooManyPixels;
        if (read == Read::NotMine) return ThumbnailOutcome::Unsupported;
        const Size size = ScaledSize(full, maxWidth, maxHeight);
        if (size.width < 1 || size.height < 1) return ThumbnailOutcome::InvalidSize;
        cv::Mat reduced;
        cv::resize(picture, reduced, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
        if (!cv::imencode(".jpg", reduced, jpeg)) return ThumbnailOutcome::Unsupported;
    } catch (const cv::Exception&) {
        return ThumbnailOutcome::Unsupported;
    }
    return ThumbnailOutcome::Made;
}

} // namespace tesra
