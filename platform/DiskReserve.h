#pragma once

#include <cstdint>

namespace tesra {

// Free space that uploads never take, so that a visitor of a writable share
// cannot fill the owner's disk: 1 % of the volume, at most 256 MiB.
uint64_t DiskReserve(uint64_t capacity);

// Whether writing `size` more bytes leaves the reserve free.
bool LeavesReserve(uint64_t capacity, uint64_t available, uint64_t size);

// The same asked of the volume holding the open file; false when it cannot
// be asked.
bool LeavesReserveOn(int fd, uint64_t size);

} // namespace tesra
