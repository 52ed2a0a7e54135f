#pragma once

#include "thumbnailer/SourceReading.h"

#include <string>

namespace tesra {

// A camera's raw file (DNG, CR2, NEF, ARW and the others the raw reader
// knows): the preview the camera embedded, never the sensor data, turned
// upright by the file's own orientation. `full` is the preview's upright
// size: a thumbnail is never larger than the preview.
Read ReadRawPreview(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
                    PictureSize& full);

} // namespace tesra
