#pragma once

#include "thumbnailer/ThumbnailProtocol.h"

#include <opencv2/core.hpp>

namespace tesra {

// A picture's size in pixels.
struct PictureSize {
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
PictureSize ScaledSize(PictureSize full, int maxWidth, int maxHeight);

// Whether a smaller copy of a picture (a preview) shows the same shape:
// width over height within 1 %, or its height within two pixels of the
// exact one.
bool HasTheShapeOf(PictureSize copy, PictureSize picture);

// Turns a picture stored as it left the sensor upright, by its EXIF
// orientation (1 to 8; others leave it as it is).
void TurnUpright(cv::Mat& picture, int orientation);

} // namespace tesra
