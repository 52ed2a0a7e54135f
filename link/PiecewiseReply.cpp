/*
 * Streams one large JSON text as a single frame by running the same callbacks twice. The
 * constructor drives WriteSome with a throwaway cursor, only adding up lengths; NextPiece drives
 * it again with the stored cursor and hands the bytes out. The callbacks must write the same text
 * both times, because the length goes out before the second pass has run.
 */
#include "link/PiecewiseReply.h"

#include "link/Frame.h"

namespace tesra {

namespace {

// A piece is sent once this much of it is written.
constexpr size_t kPieceSize = 256 * 1024;

} // namespace

PiecewiseReply::PiecewiseReply(PiecewiseText text) : text_(std::move(text)) {
    size_t length = 0;
    {
        JsonStreamWriter measuring(buffer_);
        Cursor cursor;
        bool finished = false;
        while (!finished) {
            finished = WriteSome(measuring, cursor);
            length += measuring.Drain().size();
        }
    }
    announced_ = length;
    buffer_.assign(EncodeFrameLength(length)); // in the room the first pass made
    writer_ = std::make_unique<JsonStreamWriter>(buffer_);
}

PiecewiseReply::~PiecewiseReply() = default;

bool PiecewiseReply::WriteSome(JsonStreamWriter& writer, Cursor& cursor) const {
    if (!cursor.headWritten) {
        text_.head(writer);
        cursor.headWritten = true;
    }
    // The size is checked between items, so a piece may exceed kPieceSize by its last item and the
    // tail.
    while (cursor.next < text_.items && writer.Pending() < kPieceSize) {
        text_.item(writer, cursor.next++);
    }
    if (cursor.next == text_.items && !cursor.finished) {
        text_.tail(writer);
        cursor.finished = true;
    }
    return cursor.finished;
}

std::string_view PiecewiseReply::NextPiece() {
    if (cursor_.finished) return {};
    WriteSome(*writer_, cursor_);
    const std::string_view piece = writer_->Drain();
    given_ += piece.size();
    return piece;
}

bool PiecewiseReply::IsWhole() const {
    // The first piece carries the length bytes too, hence the header size in the sum.
    return cursor_.finished && given_ == kFrameHeaderSize + announced_;
}

} // namespace tesra
