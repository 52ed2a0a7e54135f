/*
 * Copies a response stream to a sink piece by piece, working out the remaining time anew before
 * each piece and counting the bytes against a limit.
 */
#include "api/BoundedRead.h"

#include <Poco/Timespan.h>

#include <array>

namespace tesra {

bool ReadBounded(std::istream& in, Poco::Net::HTTPSession& session, const ReadBounds& bounds,
                 std::chrono::steady_clock::time_point start,
                 const std::function<bool(const char*, size_t)>& sink) {
    using namespace std::chrono;
    std::array<char, 8192> block{};
    uint64_t total = 0;
    for (;;) {
        // Whole seconds only: at 262144 bytes per second, 262143 bytes earn nothing and 524288
        // earn 2 s.
        const auto earned = bounds.bytesPerExtraSecond == 0
                                ? seconds(0)
                                : seconds(total / bounds.bytesPerExtraSecond);
        const auto left =
            duration_cast<microseconds>(start + bounds.time + earned - steady_clock::now());
        if (left.count() <= 0) return false;
        session.socket().setReceiveTimeout(Poco::Timespan(left.count()));
        // What is buffered already, else one receive's worth.
        std::streamsize n =
            in.rdbuf()->in_avail() > 0 ? in.readsome(block.data(), block.size()) : 0;
        // With nothing buffered, get() waits for data and refills the buffer; the next round takes
        // the rest with readsome().
        if (n == 0) {
            const int c = in.get();
            // An exception in the stream buffer sets badbit, which tells a failed read from the
            // end of the answer.
            if (c == std::char_traits<char>::eof()) return !in.bad();
            block[0] = static_cast<char>(c);
            n = 1;
        }
        total += static_cast<uint64_t>(n);
        // The piece that crosses the limit never reaches the sink; exactly maxBytes still passes.
        if (total > bounds.maxBytes || !sink(block.data(), static_cast<size_t>(n))) return false;
    }
}

} // namespace tesra
