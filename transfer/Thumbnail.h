#pragma once

#include "link/StatusCode.h"
#include "transfer/FileStreamHandler.h"

#include <string>

namespace tesra {

// Makes a JPEG no larger than the box (a side of 0 or less means 235) from
// the first frame of the picture or video open as `source`, decoded by the
// confined thumbnail helper, and stores it as `name` in the open folder
// `cache`; `out` is the stored thumbnail, open for reading. Pictures are
// only ever reduced, with area interpolation.
StatusCode MakeThumbnail(int source, int cache, const std::string& name, int maxWidth,
                         int maxHeight, FileDescriptor& out);

// "Thumbnail": makes the thumbnail of the named picture or video and
// streams it like a download.
class HandlerThumbnail : public FileStreamHandler {
public:
    using FileStreamHandler::FileStreamHandler;
    void Start() override;
};

} // namespace tesra
