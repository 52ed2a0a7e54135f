#pragma once

#include <Poco/Net/HTTPSession.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>

namespace tesra {

// How long an answer may take and how large it may be. Each byte that
// arrives may buy time: `bytesPerExtraSecond` of them add a second to the
// deadline (0: they buy none), which makes a floor under the rate of a
// long download while a trickle still ends at the deadline.
struct ReadBounds {
    std::chrono::steady_clock::duration time = std::chrono::seconds(60);
    uint64_t maxBytes = 1 << 20;
    uint64_t bytesPerExtraSecond = 0;
};

// Reads `in`, an answer of `session`, to its end, handing each piece to
// `sink` (false from it stops the read). One receive at a time, each waiting
// at most for what is left of the deadline. False past the deadline or the
// size, when the connection fails, or when `sink` says so.
bool ReadBounded(std::istream& in, Poco::Net::HTTPSession& session, const ReadBounds& bounds,
                 std::chrono::steady_clock::time_point start,
                 const std::function<bool(const char*, size_t)>& sink);

} // namespace tesra
