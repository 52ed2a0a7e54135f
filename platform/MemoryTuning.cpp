#include "platform/MemoryTuning.h"

#include <malloc.h>

namespace tesra {

namespace {

// Above the largest buffer a transfer holds (a 16 MiB request frame, a part
// and its copies), below the allocator's own ceiling for this setting.
constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
// Free memory above this at the top of a heap goes back to the system.
constexpr int kReturnAbove = 64 * 1024 * 1024;

} // namespace

void KeepTransferBuffersMapped() {
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kReturnAbove);
}

} // namespace tesra
