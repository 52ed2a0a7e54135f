#pragma once

#include <cstddef>
#include <new>

namespace tesra {

// Thrown by CountedJsonMemory past its limit; the parse it interrupts ends
// (the parser lets it through and releases what it holds).
struct JsonMemoryExceeded : std::bad_alloc {
    const char* what() const noexcept override { return "JSON document too large"; }
};

// The memory of one JSON document's parse, counted block by block: its
// value pool and the parser's stacks. A limit, while one is set, bounds
// what a hostile text can make the parser hold. Blocks carry their size
// and owner, since the parser frees them without naming either.
class CountedJsonMemory {
public:
    static const bool kNeedFree = true;

    CountedJsonMemory() = default;
    CountedJsonMemory(const CountedJsonMemory&) = delete;
    CountedJsonMemory& operator=(const CountedJsonMemory&) = delete;

    void* Malloc(size_t size);
    void* Realloc(void* block, size_t originalSize, size_t newSize);
    static void Free(void* block);

    // Allocations that would take the bytes in use past `bytes` throw
    // JsonMemoryExceeded, until Unlimit.
    void Limit(size_t bytes) { limit_ = bytes; }
    void Unlimit() { limit_ = static_cast<size_t>(-1); }
    size_t InUse() const { return inUse_; }
    size_t Peak() const { return peak_; }

private:
    void Take(size_t bytes);

    size_t inUse_ = 0;
    size_t peak_ = 0;
    size_t limit_ = static_cast<size_t>(-1);
};

} // namespace tesra
