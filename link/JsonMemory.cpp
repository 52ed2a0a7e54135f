/*
 * Each byte is charged to its CountedJsonMemory before malloc or realloc is asked for it, and the
 * charge is taken back if they fail, so the count follows the blocks handed out, headers excluded.
 * The static Free finds both the size and the counter in the header ahead of the block.
 */
#include "link/JsonMemory.h"

#include <cstdlib>

namespace tesra {

namespace {

// Ahead of every block: its size and the memory that counts it. Sixteen
// bytes, so the block keeps the alignment malloc gives.
struct alignas(16) BlockHeader {
    size_t size;
    CountedJsonMemory* owner;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

} // namespace

void CountedJsonMemory::Take(size_t bytes) {
    // Subtracting instead of adding cannot wrap: with a limit of 100 and 70 in use, 30 more bytes
    // pass and 31 throw before any count changes.
    if (bytes > limit_ || inUse_ > limit_ - bytes) throw JsonMemoryExceeded();
    inUse_ += bytes;
    if (inUse_ > peak_) peak_ = inUse_;
}

void* CountedJsonMemory::Malloc(size_t size) {
    if (size == 0) return nullptr;
    Take(size);
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        inUse_ -= size;
        throw JsonMemoryExceeded();
    }
    *header = BlockHeader{size, this};
    return header + 1;
}

void* CountedJsonMemory::Realloc(void* block, size_t, size_t newSize) {
    if (block == nullptr) return Malloc(newSize);
    if (newSize == 0) {
        Free(block);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    const size_t oldSize = header->size;
    if (newSize > oldSize) Take(newSize - oldSize);
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + newSize));
    if (moved == nullptr) {
        if (newSize > oldSize) inUse_ -= newSize - oldSize;
        throw JsonMemoryExceeded();
    }
    // Credited only now, because a failed realloc leaves the old block and its size in place.
    if (newSize < oldSize) inUse_ -= oldSize - newSize;
    moved->size = newSize;
    return moved + 1;
}

void CountedJsonMemory::Free(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = HeaderOf(block);
    header->owner->inUse_ -= header->size;
    std::free(header);
}

} // namespace tesra
