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

// An EXIF segment's "TIFF" body: its byte order and bounds.
struct Tiff {
    const unsigned char* data;
    size_t size;
    bool little;

    // The 12-byte entries of the IFD at `offset`, and the offset of the
    // next IFD (0 when none or out of bounds); false when out of bounds.
    bool Entries(size_t offset, size_t& first, unsigned& count, size_t& next) const {
        if (offset < 8 || offset + 2 > size) return false;
        count = Read16(data + offset, little);
        first = offset + 2;
        const size_t end = first + 12 * static_cast<size_t>(count);
        if (end > size) return false;
        next = end + 4 <= size ? Read32(data + end, little) : 0;
        return true;
    }
    unsigned Short(size_t entry) const { return Read16(data + entry + 8, little); }
    unsigned long Long(size_t entry) const { return Read32(data + entry + 8, little); }
    unsigned Tag(size_t entry) const { return Read16(data + entry, little); }
};

// The orientation (IFD0) and the preview's place (IFD1) of an "Exif"
// segment found `segmentOffset` bytes into the file.
void ReadExif(const unsigned char* segment, size_t size, size_t segmentOffset, JpegHeader& header) {
    if (size < 14 ||
        std::string(reinterpret_cast<const char*>(segment), 6) != std::string("Exif\0\0", 6)) {
        return;
    }
    const Tiff tiff{segment + 6, size - 6, segment[6] == 'I' && segment[7] == 'I'};
    if (!tiff.little && !(segment[6] == 'M' && segment[7] == 'M')) return;
    size_t first = 0;
    size_t next = 0;
    unsigned count = 0;
    if (!tiff.Entries(Read32(tiff.data + 4, tiff.little), first, count, next)) return;
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = first + 12 * static_cast<size_t>(i);
        if (tiff.Tag(entry) == 0x0112) {
            const unsigned value = tiff.Short(entry);
            header.orientation = value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    if (next == 0 || !tiff.Entries(next, first, count, next)) return;
    unsigned long offset = 0;
    unsigned long length = 0;
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = first + 12 * static_cast<size_t>(i);
        if (tiff.Tag(entry) == 0x0201) offset = tiff.Long(entry);
        if (tiff.Tag(entry) == 0x0202) length = tiff.Long(entry);
    }
    // Only a preview wholly inside the segment, past the IFDs' header.
    if (offset >= 8 && length >= 4 && offset <= tiff.size && length <= tiff.size - offset) {
        header.previewOffset = segmentOffset + 6 + offset;
        header.previewLength = length;
    }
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
    in.seekg(0);
    return ReadJpegHeader(in, static_cast<size_t>(end), header);
}

bool ReadJpegHeader(std::istream& in, size_t length, JpegHeader& header) {
    if (length < 4) return false;
    const size_t size = std::min(length, kHeaderLimit);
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
            ReadExif(segment.data(), segment.size(), pos + 4, header);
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
