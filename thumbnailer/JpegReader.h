#pragma once

#include "thumbnailer/SourceReading.h"

#include <cstddef>
#include <string>

namespace tesra {

// A JPEG file, upright. When its EXIF preview has the picture's shape and
// is at least as large as what the box needs, the preview is decoded
// instead of the picture; else the picture at the smallest reduced scale
// that still covers the box. `full` is the picture's upright size either
// way, so the thumbnail's size does not depend on which was decoded.
Read ReadJpeg(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
              PictureSize& full);

// A JPEG held in memory (a raw file's preview), decoded like a JPEG file
// without its EXIF preview and turned upright by `orientation`: whatever
// EXIF it holds itself is not read.
Read ReadJpegBytes(const unsigned char* data, size_t size, int orientation, int maxWidth,
                   int maxHeight, cv::Mat& picture, PictureSize& full);

} // namespace tesra
