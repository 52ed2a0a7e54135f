#include "thumbnailer/RawPreviewReader.h"

#include "thumbnailer/JpegReader.h"

#include <libraw/libraw.h>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace tesra {

namespace {

using ProcessedImage =
    std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)>;

// The EXIF orientation that turns a preview stored with the raw reader's
// `flip` value upright (the reader's own mapping: 3 half a turn, 5 and 6 a
// quarter counter-clockwise and clockwise).
int OrientationOfFlip(int flip) {
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// A preview stored as a bitmap of 8-bit RGB, as BGR.
bool DecodeBitmap(const libraw_processed_image_t& image, cv::Mat& picture) {
    if (image.colors != 3 || image.bits != 8) return false;
    const size_t needed = static_cast<size_t>(image.width) * image.height * 3;
    if (image.width == 0 || image.height == 0 || image.data_size < needed) return false;
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<unsigned char*>(image.data));
    cv::cvtColor(rgb, picture, cv::COLOR_RGB2BGR);
    return true;
}

} // namespace

Read ReadRawPreview(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
                    PictureSize& full) {
    const auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(source.c_str()) != LIBRAW_SUCCESS) return Read::NotMine;
    const libraw_thumbnail_t& preview = raw->imgdata.thumbnail;
    if (preview.tformat == LIBRAW_THUMBNAIL_UNKNOWN) return Read::NotMine;
    if (PictureSize{preview.twidth, preview.theight}.IsTooLarge()) return Read::Refused;
    if (raw->unpack_thumb() != LIBRAW_SUCCESS) return Read::NotMine;
    int error = 0;
    const ProcessedImage image(raw->dcraw_make_mem_thumb(&error), LibRaw::dcraw_clear_mem);
    if (!image) return Read::NotMine;
    const int orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    if (image->type == LIBRAW_IMAGE_JPEG) {
        return ReadJpegBytes(image->data, image->data_size, orientation, maxWidth, maxHeight,
                             picture, full);
    }
    if (image->type != LIBRAW_IMAGE_BITMAP || !DecodeBitmap(*image, picture)) return Read::NotMine;
    TurnUpright(picture, orientation);
    full = {picture.cols, picture.rows};
    return Read::Decoded;
}

} // namespace tesra
