#pragma once

#include "link/StatusCode.h"
#include "transfer/FileStreamHandler.h"

#include <string>

namespace tesra {

// A JPEG no larger than the box (a side of 0 or less means 235) of the
// first frame of the picture or video open as `source`: the one the
// thumbnail cache kept in the open folder `cache` for this version of the
// file, or one made by the confined thumbnail helper and kept when the
// cache may (none is asked or kept when `cache` is -1). `out` is the
// thumbnail, open for reading. Pictures are only ever reduced, with area
// interpolation.
StatusCode ThumbnailOf(int source, int cache, int maxWidth, int maxHeight, FileDescriptor& out);

// "Thumbnail": makes the thumbnail of the named picture or video and
// streams it like a download.
class HandlerThumbnail : public FileStreamHandler {
public:
    using FileStreamHandler::FileStreamHandler;
    void Start() override;
};

} // namespace tesra
