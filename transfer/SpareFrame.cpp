#include "transfer/SpareFrame.h"

#include "transfer/FileStreamHandler.h"

namespace tesra {

namespace {

// A part's frame, grown by doubling as its bytes arrived, can hold up to
// twice a part.
constexpr size_t kLargestKept = 2 * kPartSize + 4096;

std::string& Spare() {
    thread_local std::string spare;
    return spare;
}

} // namespace

std::string TakeSpareFrame() {
    std::string taken;
    taken.swap(Spare());
    return taken;
}

void KeepSpareFrame(std::string&& buffer) {
    if (buffer.capacity() > kLargestKept) return;
    Spare().swap(buffer);
}

} // namespace tesra
