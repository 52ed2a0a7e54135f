#pragma once

#include <string>

namespace tesra {

// What the header of a JPEG file tells without decoding it: the stored
// size and the EXIF orientation (1 to 8; 1 when absent).
struct JpegHeader {
    int width = 0;
    int height = 0;
    int orientation = 1;

    // The size once the orientation is applied (5 to 8 turn it a quarter).
    int OrientedWidth() const { return orientation >= 5 ? height : width; }
    int OrientedHeight() const { return orientation >= 5 ? width : height; }
};

// False when the file is not a JPEG whose frame header can be found.
bool ReadJpegHeader(const std::string& path, JpegHeader& header);

} // namespace tesra
