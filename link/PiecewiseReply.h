#pragma once

#include "link/JsonStreamWriter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tesra {

// A JSON text of many like items: what opens it, each item, what closes it.
struct PiecewiseText {
    std::function<void(JsonStreamWriter&)> head;
    size_t items = 0;
    std::function<void(JsonStreamWriter&, size_t)> item;
    std::function<void(JsonStreamWriter&)> tail;
};

// A reply too large to hold whole, sent as one frame in pieces of bounded
// size. The text is written twice into the same small buffer: once to
// measure it for the frame's length bytes, once piece by piece to send.
// Memory stays flat however many items there are, and no large buffer is
// mapped and cleared for each reply.
class PiecewiseReply {
public:
    explicit PiecewiseReply(PiecewiseText text);
    ~PiecewiseReply();
    PiecewiseReply(const PiecewiseReply&) = delete;
    PiecewiseReply& operator=(const PiecewiseReply&) = delete;

    // The next bytes to send, the frame's length bytes first; valid until
    // the next call. Empty once everything is given.
    std::string_view NextPiece();
    // Whether the bytes given add up to the length announced (the text was
    // the same both times).
    bool IsWhole() const;

private:
    struct Cursor {
        bool headWritten = false;
        size_t next = 0;
        bool finished = false;
    };
    // Writes the next piece's worth; true once the text is complete.
    bool WriteSome(JsonStreamWriter& writer, Cursor& cursor) const;

    PiecewiseText text_;
    std::string buffer_;
    std::unique_ptr<JsonStreamWriter> writer_;
    Cursor cursor_;
    size_t announced_ = 0;
    size_t given_ = 0;
};

} // namespace tesra
