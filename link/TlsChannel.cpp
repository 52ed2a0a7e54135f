/*
 * Passes frame reads and writes to the TLS transport and counts the bytes for the current journal
 * entry. WriteAll and ReadExactly move everything in one operation, counted on success by Counted.
 * WriteBody and ReadBody do the same unless a speed limit holds for their direction; then
 * PacedTransfer cuts the body into pieces.
 */
#include "link/TlsChannel.h"

#include "link/ActivityJournal.h"
#include "net/PacedTransfer.h"

namespace tesra {

TlsChannel::TlsChannel(TlsTransportPtr transport, std::shared_ptr<TransferRates> rates)
    : transport_(std::move(transport)), rates_(std::move(rates)) {}

// Without an entry the callback goes through unwrapped. Otherwise the wrapper keeps its own
// pointer to the entry, so a later CountFor does not move these bytes to another one.
IFrameChannel::Done TlsChannel::Counted(size_t size, bool sent, Done done) const {
    if (!entry_) return done;
    return [entry = entry_, size, sent,
            done = std::move(done)](const boost::system::error_code& error) {
        if (!error) sent ? entry->AddSent(size) : entry->AddReceived(size);
        done(error);
    };
}

void TlsChannel::WriteAll(const void* data, size_t size, Done done) {
    transport_->AsyncWriteAll(data, size, Counted(size, true, std::move(done)));
}

void TlsChannel::ReadExactly(void* data, size_t size, Done done) {
    transport_->AsyncReadExactly(data, size, Counted(size, false, std::move(done)));
}

bool TlsChannel::Paced(TransferRates::Direction direction) const {
    return rates_ && rates_->IsLimited(direction);
}

// A paced body counts piece by piece, so that its progress moves as steadily
// as its bytes do.
void TlsChannel::WriteBody(const void* data, size_t size, Done done) {
    // Asked once per body: one that starts without a limit goes out whole.
    if (!Paced(TransferRates::Direction::Send)) return WriteAll(data, size, std::move(done));
    TlsTransportPtr transport = transport_;
    std::shared_ptr<JournalEntry> entry = entry_;
    // The piece callback holds the transport and the entry themselves, not this channel. It counts
    // each piece directly, so the body must not go through Counted as well.
    PacedTransfer::Start(
        transport->Socket().get_executor(), rates_, TransferRates::Direction::Send,
        static_cast<char*>(const_cast<void*>(data)), size,
        [transport, entry](char* piece, size_t length, Done next) {
            if (entry) entry->AddSent(length);
            transport->AsyncWriteAll(piece, length, std::move(next));
        },
        std::move(done));
}

// Mirrors WriteBody for the other direction, with the receive limit and the received count.
void TlsChannel::ReadBody(void* data, size_t size, Done done) {
    if (!Paced(TransferRates::Direction::Receive)) return ReadExactly(data, size, std::move(done));
    TlsTransportPtr transport = transport_;
    std::shared_ptr<JournalEntry> entry = entry_;
    PacedTransfer::Start(
        transport->Socket().get_executor(), rates_, TransferRates::Direction::Receive,
        static_cast<char*>(data), size,
        [transport, entry](char* piece, size_t length, Done next) {
            if (entry) entry->AddReceived(length);
            transport->AsyncReadExactly(piece, length, std::move(next));
        },
        std::move(done));
}

} // namespace tesra
