#pragma once

#include <cstddef>
#include <cstdint>

namespace tesra {

// Keeps a long sequential write from filling the page cache. Each range
// written is handed to the disk at once; ranges more than `kLag` bytes
// behind the end are waited for and dropped from the cache. A large upload
// then holds a few megabytes of cache instead of the whole file, reuses the
// same pages throughout instead of taking fresh ones for every block, and
// never pushes the user's other files out of the cache.
class WriteBehind {
public:
    // How far behind the end the cached bytes may reach.
    static constexpr size_t kLag = 16 * 1024 * 1024;

    // `size` more bytes were written to `fd` behind the earlier ones (the
    // writes run on from the file's start). False when the disk refused
    // bytes written earlier (an input-output error, a full volume): the
    // file is then incomplete. A file system that cannot start or wait for
    // writes just keeps them cached.
    bool Appended(int fd, size_t size);

private:
    uint64_t settledTo_ = 0; // on disk and out of the cache below this
    uint64_t end_ = 0;       // where the writes have reached
};

} // namespace tesra
