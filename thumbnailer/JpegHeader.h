#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace tesra {

// What the header of a JPEG file tells without decoding it: the stored
// size, the EXIF orientation (1 to 8; 1 when absent) and where the EXIF
// preview (a small JPEG of the same picture, stored like it) lies in the
// file, when there is one inside the EXIF segment.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int orientation = 1;
    size_t previewOffset = 0;
    size_t previewLength = 0; // 0: no preview

    // The size once the orientation is applied (5 to 8 turn it a quarter).
    int OrientedWidth() const { return orientation >= 5 ? height : width; }
    int OrientedHeight() const { return orientation >= 5 ? width : height; }
};

// False when the file is not a JPEG whose frame header can be found.
bool ReadJpegHeader(const std::string& path, JpegHeader& header);

// The same for a JPEG held in `in`, `size` bytes long.
bool ReadJpegHeader(std::istream& in, size_t size, JpegHeader& header);

} // namespace tesra
