/*
 * Fits a picture's size into a box, compares a smaller copy's proportions with its picture's, and
 * turns stored pixels upright. The functions share no state.
 */
#include "thumbnailer/SourceReading.h"

#include <algorithm>
#include <cmath>

namespace tesra {

// The tighter side sets the scale: 4000 x 3000 in a 1000 x 1000 box takes 0.25 over 0.333 and
// gives 1000 x 750. A very flat picture can truncate to a side of 0.
PictureSize ScaledSize(PictureSize full, int maxWidth, int maxHeight) {
    const double wr = static_cast<double>(std::min(maxWidth, full.width)) / full.width;
    const double hr = static_cast<double>(std::min(maxHeight, full.height)) / full.height;
    const double scale = wr <= hr ? wr : hr;
    return {static_cast<int>(full.width * scale), static_cast<int>(full.height * scale)};
}

bool HasTheShapeOf(PictureSize copy, PictureSize picture) {
    if (copy.width <= 0 || copy.height <= 0 || picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    const double ratio = (static_cast<double>(copy.width) / copy.height) /
                         (static_cast<double>(picture.width) / picture.height);
    // Encoders round a small copy's sides (to even numbers, say): a side
    // within two pixels of the exact one is the same shape too.
    const double exactHeight = static_cast<double>(copy.width) * picture.height / picture.width;
    // The second test admits tiny copies: 50 x 32 of a 3:2 picture is 4 % off, yet only 1.3 pixels
    // from the exact height 33.3.
    return (ratio >= 0.99 && ratio <= 1.01) || std::abs(exactHeight - copy.height) <= 2.0;
}

// Orientations 5 to 8 swap width and height, so a size taken before the call no longer fits.
void TurnUpright(cv::Mat& picture, int orientation) {
    switch (orientation) {
    case 2: cv::flip(picture, picture, 1); break;
    case 3: cv::rotate(picture, picture, cv::ROTATE_180); break;
    case 4: cv::flip(picture, picture, 0); break;
    case 5: cv::transpose(picture, picture); break;
    case 6: cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE); break;
    case 7:
        cv::transpose(picture, picture);
        cv::flip(picture, picture, -1);
        break;
    case 8: cv::rotate(picture, picture, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: break;
    }
}

} // namespace tesra
