#pragma once

#include "thumbnailer/ThumbnailProtocol.h"

#include <string>
#include <vector>

namespace tesra {

// The box a thumbnail fits when the request gives none.
constexpr int kDefaultThumbnailSide = 235;

// The formats the video reader may open: containers that hold their frames
// in the file itself. Playlists, concatenation, image sequences and every
// other reader are left out, and only the file reader is allowed.
extern const char* const kVideoReaderOptions;

// Sets up the readers' registries and tables once, on pictures of our own,
// so that each confined decoder forked afterwards starts ready.
void WarmUpDecoders();

// Makes a JPEG no larger than the box (a side of 0 or less means 235) from
// the first frame of the picture or video named `source`. Pictures are only
// ever reduced, with area interpolation; a JPEG turns upright. A source
// over kMaxThumbnailSourcePixels is refused from its header.
ThumbnailOutcome DecodeThumbnail(const std::string& source, int maxWidth, int maxHeight,
                                 std::vector<unsigned char>& jpeg);

} // namespace tesra
