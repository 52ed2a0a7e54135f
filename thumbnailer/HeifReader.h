#pragma once

#include "thumbnailer/SourceReading.h"

#include <string>

namespace tesra {

// Loads the HEIF reader's decoders (plugins, where the library has them),
// before the decoder is confined.
void WarmUpHeif();

// A HEIF picture (HEIC, AVIF): the file's own thumbnail image when one
// covers what the box needs, else the primary image; with its rotation and
// mirroring applied. `full` is the primary image's upright size, which is
// checked against the pixel limit before anything is decoded.
Read ReadHeif(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
              PictureSize& full);

} // namespace tesra
