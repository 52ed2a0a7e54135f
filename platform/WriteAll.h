#pragma once

#include <cstddef>

namespace tesra {

// Writes all `size` bytes to the descriptor, going on after interruptions
// and short writes; false when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

} // namespace tesra
