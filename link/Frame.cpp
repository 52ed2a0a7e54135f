/*
 * Builds and reads the length-prefixed frames of the link byte by byte, so the wire form does not
 * depend on the host's byte order.
 */
#include "link/Frame.h"

#include "link/JsonDocument.h"
#include "platform/ProductConstants.h"

namespace tesra {

std::string EncodeFrameLength(uint64_t length) {
    std::string bytes(kFrameHeaderSize, '\0');
    for (size_t i = 0; i < kFrameHeaderSize; ++i) {
        // Lowest byte first: 300 (0x012C) becomes 2C 01 and six zero bytes.
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

uint64_t DecodeFrameLength(const unsigned char* bytes) {
    uint64_t length = 0;
    for (size_t i = 0; i < kFrameHeaderSize; ++i) {
        // Widened before the shift, since shifting a promoted int by up to 56 bits would be
        // undefined.
        length |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return length;
}

// The limit itself still passes.
bool IsAcceptedRequestLength(uint64_t length) { return length <= kMaxJsonFrameSize; }

std::string MakeFrame(const std::string& payload) {
    std::string frame = EncodeFrameLength(payload.size());
    frame += payload;
    return frame;
}

std::string MakeEndFrame() { return EncodeFrameLength(0); }

std::string BuildStorageInfo() {
    JsonDocument document;
    document.AddMember("storageVersion", GetVersion());
    document.AddMember("storageOs", GetReleaseOS());
    document.AddMember("storageCpuArchitecture", GetCpuArchitecture());
    return document.Serialize();
}

} // namespace tesra
