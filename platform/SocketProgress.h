#pragma once

#include <cstdint>
#include <optional>

namespace tesra {

// Bytes the connected TCP socket has received, plus bytes of its own the
// peer has acknowledged: a count that grows only while data really moves
// in either direction, whatever the layers above buffer. None when the
// system cannot tell.
std::optional<uint64_t> BytesMoved(int socket);

} // namespace tesra
