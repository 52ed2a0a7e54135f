/*
 * Moves a caller's buffer in a loop of asynchronous steps: NextPiece sizes and reserves a piece,
 * waits if told to, and MovePiece moves it and returns to NextPiece. The callbacks hold the only
 * references to the object, so it lives as long as a step is pending. The buffer belongs to the
 * caller and must stay valid until done.
 */
#include "net/PacedTransfer.h"

#include <algorithm>

using boost::system::error_code;

namespace tesra {

void PacedTransfer::Start(const boost::asio::any_io_executor& executor,
                          std::shared_ptr<TransferRates> rates, TransferRates::Direction direction,
                          char* data, size_t size, Move move, Done done) {
    std::make_shared<PacedTransfer>(executor, std::move(rates), direction, data, size,
                                    std::move(move), std::move(done))
        ->NextPiece();
}

PacedTransfer::PacedTransfer(const boost::asio::any_io_executor& executor,
                             std::shared_ptr<TransferRates> rates,
                             TransferRates::Direction direction, char* data, size_t size, Move move,
                             Done done)
    : timer_(executor), rates_(std::move(rates)), direction_(direction), data_(data), left_(size),
      move_(std::move(move)), done_(std::move(done)) {}

void PacedTransfer::NextPiece() {
    if (left_ == 0) {
        // An empty body ends here, before Start has returned.
        done_({});
        return;
    }
    const size_t piece = std::min(left_, rates_->PieceSize(direction_));
    // The piece is reserved before it moves, so the same size must be carried through the wait to
    // MovePiece.
    const auto wait = rates_->Reserve(direction_, piece);
    if (wait.count() == 0) {
        MovePiece(piece);
        return;
    }
    timer_.expires_after(wait);
    auto self = shared_from_this();
    timer_.async_wait([self, piece](const error_code& error) {
        if (error) {
            self->done_(error);
            return;
        }
        self->MovePiece(piece);
    });
}

void PacedTransfer::MovePiece(size_t piece) {
    auto self = shared_from_this();
    move_(data_, piece, [self, piece](const error_code& error) {
        if (error) {
            self->done_(error);
            return;
        }
        // Advanced only after success: 10 bytes in pieces of at most 4 go as 4, 4 and 2.
        self->data_ += piece;
        self->left_ -= piece;
        self->NextPiece();
    });
}

} // namespace tesra
