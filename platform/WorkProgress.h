#pragma once

#include <cstdint>

namespace tesra {

// What the calling thread's own work has done, counted in bytes (of files
// read or written, or a nominal amount per entry of a folder walked): the
// links' watchdog sees a request that keeps its thread busy as moving while
// this grows, and as stalled while it does not.
void NoteWork(uint64_t bytes);
uint64_t WorkDone();

// What a folder entry walked counts for.
constexpr uint64_t kWorkPerEntry = 256;

} // namespace tesra
