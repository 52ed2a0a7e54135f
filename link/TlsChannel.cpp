#include "link/TlsChannel.h"

namespace tesra {

TlsChannel::TlsChannel(TlsTransportPtr transport) : transport_(std::move(transport)) {}

void TlsChannel::WriteAll(const void* data, size_t size, Done done) {
    transport_->AsyncWriteAll(data, size, std::move(done));
}

void TlsChannel::ReadExactly(void* data, size_t size, Done done) {
    transport_->AsyncReadExactly(data, size, std::move(done));
}

} // namespace tesra
