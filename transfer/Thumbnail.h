#pragma once

#include "link/StatusCode.h"
#include "transfer/FileStreamHandler.h"

#include <string>

namespace tesra {

// The box a thumbnail fits when the request gives none.
constexpr int kDefaultThumbnailSide = 235;

// Makes a JPEG no larger than the box (a side of 0 or less means 235) from
// the first frame of a picture or video, and stores it at `destination`.
// Pictures are only ever reduced, with area interpolation.
StatusCode MakeThumbnail(const std::string& source, const std::string& destination, int maxWidth,
                         int maxHeight);

// "Thumbnail": makes the thumbnail of the named picture or video and
// streams it like a download.
class HandlerThumbnail : public FileStreamHandler {
public:
    using FileStreamHandler::FileStreamHandler;
    void Start() override;
};

} // namespace tesra
