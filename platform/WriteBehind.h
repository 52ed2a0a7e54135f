#pragma once

#include <cstddef>
#include <cstdint>

namespace tesra {

// Keeps a long sequential write from filling the page cache. Each range
// written is handed to the disk at once; ranges more than `lag` bytes
// behind the end are waited for and dropped from the cache. A large upload
// then holds a few megabytes of cache instead of the whole file, reuses the
// same pages throughout instead of taking fresh ones for every block, and
// never pushes the user's other files out of the cache.
class WriteBehind {
public:
    static constexpr size_t kDefaultLag = 16 * 1024 * 1024;

    explicit WriteBehind(size_t lag = kDefaultLag) : lag_(lag) {}

    // `size` bytes were written to `fd` at `offset`. False when the disk
    // refused bytes written earlier (an input-output error, a full
    // volume): the file is then incomplete. A file system that cannot
    // start or wait for writes just keeps them cached.
    bool Wrote(int fd, uint64_t offset, size_t size);

private:
    size_t lag_;
    uint64_t settledTo_ = 0; // on disk and out of the cache below this
    uint64_t end_ = 0;       // where the last write ended
};

} // namespace tesra
