#pragma once

#include <cstdint>
#include <string>

namespace tesra {

// The relay wire: an 8-byte little-endian length, then that many bytes of
// JSON text or raw file content. An empty frame ends a raw-byte stream.
constexpr size_t kFrameHeaderSize = 8;

// The largest request frame (JSON) and raw-byte frame a link accepts; a
// longer announced length is a link failure and is never allocated.
constexpr uint64_t kMaxJsonFrameSize = 16ull * 1024 * 1024;
constexpr uint64_t kMaxRawFrameSize = 64ull * 1024 * 1024;

// Whether a link reads a request frame of this announced length; a longer
// one restarts the link.
bool IsAcceptedRequestLength(uint64_t length);

std::string MakeFrame(const std::string& payload);
std::string MakeEndFrame();
std::string EncodeFrameLength(uint64_t length);
uint64_t DecodeFrameLength(const unsigned char* bytes);

// The three members that open the authentication message and most replies:
// "storageVersion", "storageOs", "storageCpuArchitecture".
std::string BuildStorageInfo();

} // namespace tesra
