#include "thumbnailer/JpegHeader.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace tesra {

namespace {

constexpr size_t kHeaderLimit = 1024 * 1024; // markers past this are not searched

unsigned Read16(const unsigned char* p, bool littleEndian) {
    return littleEndian ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

unsigned long Read32(const unsigned char* p, bool littleEndian) {
    return littleEndian
               ? p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24)
               : (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The orientation tag of IFD0 in an "Exif" segment; 1 when not found.
int ExifOrientation(const unsigned char* segment, size_t size) {
    if (size < 14 ||
        std::string(reinterpret_cast<const char*>(segment), 6) != std::string("Exif\0\0", 6)) {
        return 1;
    }
    const unsigned char* tiff = segment + 6;
    const size_t tiffSize = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const unsigned long ifd = Read32(tiff + 4, little);
    if (ifd + 2 > tiffSize) return 1;
    const unsigned count = Read16(tiff + ifd, little);
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + 12 * static_cast<size_t>(i);
        if (entry + 12 > tiffSize) return 1;
        if (Read16(tiff + entry, little) == 0x0112) {
            const unsigned value = Read16(tiff + entry + 8, little);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

bool IsFrameMarker(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

bool ReadJpegHeader(const std::string& path, JpegHeader& header) {
    // Segment by segment: only the marker, and the bodies of the segments
    // read (the EXIF one and the frame header), are read; the others are
    // stepped over. A decoder reads a file once, so a large read up front
    // would cost it fresh memory and a copy for nothing.
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto end = static_cast<std::streamoff>(in.tellg());
    if (!in || end < 4) return false;
    const size_t size = std::min(static_cast<size_t>(end), kHeaderLimit);
    in.seekg(0);
    unsigned char start[2];
    if (!in.read(reinterpret_cast<char*>(start), 2) || start[0] != 0xFF || start[1] != 0xD8) {
        return false;
    }
    std::vector<unsigned char> segment;
    size_t pos = 2;
    while (pos + 4 <= size) {
        unsigned char mark[4];
        if (!in.read(reinterpret_cast<char*>(mark), 2) || mark[0] != 0xFF) return false;
        const unsigned char marker = mark[1];
        if (marker == 0xFF) { // fill byte: the second one may start the marker
            in.unget();
            ++pos;
            continue;
        }
        if (!in.read(reinterpret_cast<char*>(mark + 2), 2)) return false;
        const size_t length = Read16(&mark[2], false);
        if (length < 2 || pos + 2 + length > size) return false;
        const bool frame = IsFrameMarker(marker) && length >= 7;
        if (marker == 0xE1 || frame) {
            segment.resize(length - 2);
            if (!in.read(reinterpret_cast<char*>(segment.data()),
                         static_cast<std::streamsize>(segment.size()))) {
                return false;
            }
        } else {
            // Stepped over through the stream's buffer: no seek and no new
            // read for each of many small segments.
            in.ignore(static_cast<std::streamsize>(length - 2));
        }
        if (marker == 0xE1) {
            header.orientation = ExifOrientation(segment.data(), segment.size());
        } else if (frame) {
            header.height = static_cast<int>(Read16(&segment[1], false));
            header.width = static_cast<int>(Read16(&segment[3], false));
            return header.width > 0 && header.height > 0;
        }
        pos += 2 + length;
    }
    return false;
}

} // namespace tesra
