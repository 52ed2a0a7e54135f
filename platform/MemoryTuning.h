#pragma once

namespace tesra {

// Keeps freed transfer buffers (a 4 MiB part, its frame, its enciphered copy)
// in the heap, so that the next part reuses pages already mapped instead of
// mapping, faulting in and zeroing fresh ones for every part. Called once,
// before any link starts.
void KeepTransferBuffersMapped();

} // namespace tesra
