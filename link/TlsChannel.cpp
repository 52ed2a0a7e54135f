#include "link/TlsChannel.h"

#include "link/PacedTransfer.h"

namespace tesra {

TlsChannel::TlsChannel(TlsTransportPtr transport, std::shared_ptr<TransferRates> rates)
    : transport_(std::move(transport)), rates_(std::move(rates)) {}

void TlsChannel::WriteAll(const void* data, size_t size, Done done) {
    transport_->AsyncWriteAll(data, size, std::move(done));
}

void TlsChannel::ReadExactly(void* data, size_t size, Done done) {
    transport_->AsyncReadExactly(data, size, std::move(done));
}

bool TlsChannel::Paced(TransferRates::Direction direction) const {
    return rates_ && rates_->IsLimited(direction);
}

void TlsChannel::WriteBody(const void* data, size_t size, Done done) {
    if (!Paced(TransferRates::Direction::Send)) return WriteAll(data, size, std::move(done));
    TlsTransportPtr transport = transport_;
    PacedTransfer::Start(
        transport->Socket().get_executor(), rates_, TransferRates::Direction::Send,
        static_cast<char*>(const_cast<void*>(data)), size,
        [transport](char* piece, size_t length, Done next) {
            transport->AsyncWriteAll(piece, length, std::move(next));
        },
        std::move(done));
}

void TlsChannel::ReadBody(void* data, size_t size, Done done) {
    if (!Paced(TransferRates::Direction::Receive)) return ReadExactly(data, size, std::move(done));
    TlsTransportPtr transport = transport_;
    PacedTransfer::Start(
        transport->Socket().get_executor(), rates_, TransferRates::Direction::Receive,
        static_cast<char*>(data), size,
        [transport](char* piece, size_t length, Done next) {
            transport->AsyncReadExactly(piece, length, std::move(next));
        },
        std::move(done));
}

} // namespace tesra
