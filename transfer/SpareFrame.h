#pragma once

#include <string>

namespace tesra {

// Each link serves one request at a time on its own thread. The large frame
// buffer of one part request is kept here for the next part request on that
// thread, with its size, so that a transfer in parts does not allocate,
// clear and grow 4 MiB for every part. The bytes a buffer holds when taken
// are stale: a user writes before it reads, and sends only what it wrote.

// The thread's spare buffer (empty when there is none).
std::string TakeSpareFrame();
// Keeps `buffer` for the next request on this thread; one that can hold
// more than twice a part is let go instead.
void KeepSpareFrame(std::string&& buffer);

} // namespace tesra
