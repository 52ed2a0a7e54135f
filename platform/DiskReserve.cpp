/*
 * Computes the space to keep free on a volume and tests whether a write fits beside it.
 */
#include "platform/DiskReserve.h"

#include <algorithm>
#include <sys/statvfs.h>

namespace tesra {

namespace {

constexpr uint64_t kMaxReserve = 256ull * 1024 * 1024;

} // namespace

// The cap takes over from 25 GiB: 10 GiB keeps about 102 MiB, 1 TiB keeps 256.
uint64_t DiskReserve(uint64_t capacity) { return std::min(capacity / 100, kMaxReserve); }

bool LeavesReserve(uint64_t capacity, uint64_t available, uint64_t size) {
    const uint64_t reserve = DiskReserve(capacity);
    // The first test keeps the unsigned subtraction from wrapping.
    return available >= reserve && available - reserve >= size;
}

bool LeavesReserveOn(int fd, uint64_t size) {
    struct statvfs volume {};
    if (::fstatvfs(fd, &volume) != 0) return false;
    const uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    return LeavesReserve(volume.f_blocks * unit, volume.f_bavail * unit, size);
}

} // namespace tesra
