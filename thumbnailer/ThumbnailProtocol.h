#pragma once

#include <cstdint>

// What the program and its thumbnail helper say to each other.
//
// The helper is started once with one end of a local packet socket as
// descriptor 3. Each request is one packet holding a ThumbnailRequest, with
// two descriptors attached: the source file, open for reading, and the
// writing end of a pipe for the reply. The helper decodes each request in a
// fresh, confined process of its own and writes to the pipe one
// ThumbnailOutcome byte, the JPEG's length as 8 bytes in host order, then
// the JPEG. A reply cut short means the decoder died.

namespace tesra {

struct ThumbnailRequest {
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

enum class ThumbnailOutcome : uint8_t {
    Made = 0,
    Unsupported = 1,   // not a picture or video the helper reads
    InvalidSize = 2,   // the thumbnail would be empty
    TooManyPixels = 3, // the source is larger than kMaxThumbnailSourcePixels
};

// Sources above this many pixels are refused from their headers: beyond any
// camera, and small enough that decoding fits the helper's memory limit.
constexpr uint64_t kMaxThumbnailSourcePixels = 250'000'000;

// The environment variable through which the helper's image reader gets
// that limit; the program starts the helper with it set.
constexpr const char* kPixelLimitVariable = "OPENCV_IO_MAX_IMAGE_PIXELS";

// The descriptor the helper finds its socket on.
constexpr int kThumbnailHelperSocket = 3;

constexpr const char* kThumbnailHelperName = "brumet-thumbnailer";

} // namespace tesra
