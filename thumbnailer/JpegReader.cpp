/*
 * Decodes JPEG pictures, from a file or from memory, at a size suited to a thumbnail box and
 * turned upright. Both entry points parse the header first, set the upright full size and refuse
 * one over the limit before decoding pixels. ReadJpeg then tries the EXIF preview and falls back
 * to a reduced decode of the picture, while ReadJpegBytes goes straight to the reduced decode.
 * Orientation must be applied exactly once, either by OpenCV or by TurnUpright.
 */
#include "thumbnailer/JpegReader.h"

#include "thumbnailer/JpegHeader.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <sstream>
#include <vector>

namespace tesra {

namespace {

// The reduced scale the JPEG reader decodes at: the smallest that still
// covers `target` (1: full size).
int ReducedScale(PictureSize stored, PictureSize target) {
    // Largest reduction first: 4000x3000 for a 600x450 target fails at 8 (500x375) and passes at 4
    // (1000x750).
    for (const int factor : {8, 4, 2}) {
        if (stored.width / factor >= target.width && stored.height / factor >= target.height) {
            return factor;
        }
    }
    return 1;
}

int ReducedFlag(int factor, bool ownOrientation) {
    int flag = cv::IMREAD_COLOR;
    if (factor == 8) flag = cv::IMREAD_REDUCED_COLOR_8;
    if (factor == 4) flag = cv::IMREAD_REDUCED_COLOR_4;
    if (factor == 2) flag = cv::IMREAD_REDUCED_COLOR_2;
    // With `ownOrientation` OpenCV turns the picture by its EXIF itself; without it the caller
    // must call TurnUpright.
    return ownOrientation ? flag : flag | cv::IMREAD_IGNORE_ORIENTATION;
}

PictureSize Upright(PictureSize stored, int orientation) {
    return orientation >= 5 ? PictureSize{stored.height, stored.width} : stored;
}

// The bytes of the file from `offset` on.
bool ReadBytes(const std::string& source, size_t offset, size_t length,
               std::vector<unsigned char>& bytes) {
    std::ifstream in(source, std::ios::binary);
    bytes.resize(length);
    // False also when the file ends before `length` bytes.
    return in.seekg(static_cast<std::streamoff>(offset)) &&
           in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
}

// The EXIF preview of `header`'s picture, upright, when it has the
// picture's shape and covers `target`.
bool ReadExifPreview(const std::string& source, const JpegHeader& header, PictureSize target,
                     cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    if (header.previewLength == 0 ||
        !ReadBytes(source, header.previewOffset, header.previewLength, bytes)) {
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    JpegHeader preview;
    if (!ReadJpegHeader(in, bytes.size(), preview)) return false;
    const PictureSize stored = {preview.width, preview.height};
    // Shapes are compared as stored, since both lie the same way in the file; the target is
    // upright, so the size check needs the turned size.
    if (!HasTheShapeOf(stored, {header.width, header.height})) return false;
    const PictureSize upright = Upright(stored, header.orientation);
    if (upright.width < target.width || upright.height < target.height) return false;
    // Any orientation inside the preview is ignored: the main picture's is applied below, and
    // using both would turn it twice.
    picture = cv::imdecode(bytes, ReducedFlag(1, false));
    // The checks above relied on the preview's header, so the decoded size must agree with it.
    if (picture.empty() || picture.cols != stored.width || picture.rows != stored.height) {
        return false;
    }
    TurnUpright(picture, header.orientation);
    return true;
}

} // namespace

Read ReadJpeg(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
              PictureSize& full) {
    JpegHeader header;
    if (!ReadJpegHeader(source, header)) return Read::NotMine;
    full = {header.OrientedWidth(), header.OrientedHeight()};
    if (full.IsTooLarge()) return Read::Refused;
    const PictureSize target = ScaledSize(full, maxWidth, maxHeight);
    if (ReadExifPreview(source, header, target, picture)) return Read::Decoded;
    // Both sizes are upright, and one factor applies to both sides, so it holds for the stored
    // picture too.
    const int factor = ReducedScale(full, target);
    picture = cv::imread(source, ReducedFlag(factor, true));
    return picture.empty() ? Read::NotMine : Read::Decoded;
}

Read ReadJpegBytes(const unsigned char* data, size_t size, int orientation, int maxWidth,
                   int maxHeight, cv::Mat& picture, PictureSize& full) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    JpegHeader header;
    if (!ReadJpegHeader(in, size, header)) return Read::NotMine;
    full = Upright({header.width, header.height}, orientation);
    if (full.IsTooLarge()) return Read::Refused;
    const int factor = ReducedScale(full, ScaledSize(full, maxWidth, maxHeight));
    // The one-row matrix only wraps `data`, without a copy.
    picture =
        cv::imdecode(cv::Mat(1, static_cast<int>(size), CV_8U, const_cast<unsigned char*>(data)),
                     ReducedFlag(factor, false));
    if (picture.empty()) return Read::NotMine;
    TurnUpright(picture, orientation);
    return Read::Decoded;
}

} // namespace tesra
