/*
 * Builds a PNG in memory whose header claims side x side pixels while its one compressed data
 * chunk carries just 64 rows of zeros.
 */
#include "tests/support/HostilePictures.h"

#include <zlib.h>

namespace tesra::test {

namespace {

std::string BigEndian(uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

// The length field counts the data alone, while the CRC covers the type as well.
std::string Chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return BigEndian(static_cast<uint32_t>(data.size())) + body +
           BigEndian(static_cast<uint32_t>(crc));
}

} // namespace

std::string DeclaredHugePng(uint32_t side) {
    const std::string header =
        BigEndian(side) + BigEndian(side) + std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    // A row is one filter byte plus `side` grey bytes: side 1000 gives 1001 * 64 = 64064 zeros,
    // which deflate to very little.
    const std::string rows((side + 1) * 64, '\0');
    std::string packed(compressBound(rows.size()), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    packed.resize(packedSize);
    return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", header) + Chunk("IDAT", packed) + Chunk("IEND", "");
}

} // namespace tesra::test
