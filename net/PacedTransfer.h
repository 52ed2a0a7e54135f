#pragma once

#include "net/TransferRates.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>

namespace tesra {

// Moves one body within the speed limit: piece by piece, each piece
// counted against the shared budget and held back for as long as the
// budget says, so that bytes keep moving at an even pace rather than in
// one late burst.
class PacedTransfer : public std::enable_shared_from_this<PacedTransfer> {
public:
    // What ends a move: its error, none when every byte moved.
    using Done = std::function<void(const boost::system::error_code& error)>;
    // Moves `size` bytes at `data` with `move` (a write or an exact read
    // of the stream below), then calls `done`.
    using Move = std::function<void(char* data, size_t size, Done done)>;

    static void Start(const boost::asio::any_io_executor& executor,
                      std::shared_ptr<TransferRates> rates, TransferRates::Direction direction,
                      char* data, size_t size, Move move, Done done);

    PacedTransfer(const boost::asio::any_io_executor& executor,
                  std::shared_ptr<TransferRates> rates, TransferRates::Direction direction,
                  char* data, size_t size, Move move, Done done);

private:
    void NextPiece();
    void MovePiece(size_t piece);

    boost::asio::steady_timer timer_;
    const std::shared_ptr<TransferRates> rates_;
    const TransferRates::Direction direction_;
    char* data_;
    size_t left_;
    Move move_;
    Done done_;
};

} // namespace tesra
