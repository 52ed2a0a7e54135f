#include "thumbnailer/ThumbnailDecoder.h"

#include "thumbnailer/HeifReader.h"
#include "thumbnailer/JpegReader.h"
#include "thumbnailer/RawPreviewReader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>

namespace tesra {

const char* const kVideoReaderOptions =
    "format_whitelist;mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts"
    "|protocol_whitelist;file";

namespace {

// Any other picture the image reader knows, upright, at full size. The
// reader itself refuses a header over the pixel limit, which the helper's
// environment sets.
Read ReadPicture(const std::string& source, cv::Mat& picture, PictureSize& full) {
    picture = cv::imread(source, cv::IMREAD_COLOR);
    full = {picture.cols, picture.rows};
    return picture.empty() ? Read::NotMine : Read::Decoded;
}

// The first frame of a video, once its stated size is within the limit.
Read ReadVideoFrame(const std::string& source, cv::Mat& picture, PictureSize& full) {
    cv::VideoCapture capture(source, cv::CAP_FFMPEG);
    if (!capture.isOpened()) return Read::NotMine;
    const PictureSize stated = {static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                                static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT))};
    if (stated.IsTooLarge()) return Read::Refused;
    if (!capture.read(picture) || picture.empty()) return Read::NotMine;
    full = {picture.cols, picture.rows};
    return full.IsTooLarge() ? Read::Refused : Read::Decoded;
}

// The readers in turn, the most particular first: raw files are TIFF
// files too, which the image reader would read without their preview.
Read ReadSource(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
                PictureSize& full) {
    Read read = ReadJpeg(source, maxWidth, maxHeight, picture, full);
    if (read == Read::NotMine) read = ReadHeif(source, maxWidth, maxHeight, picture, full);
    if (read == Read::NotMine) read = ReadRawPreview(source, maxWidth, maxHeight, picture, full);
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
        WarmUpHeif();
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
        PictureSize full;
        const Read read = ReadSource(source, maxWidth, maxHeight, picture, full);
        if (read == Read::Refused) return ThumbnailOutcome::TooManyPixels;
        if (read == Read::NotMine) return ThumbnailOutcome::Unsupported;
        const PictureSize size = ScaledSize(full, maxWidth, maxHeight);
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
