#pragma once

#include "link/FrameChannel.h"
#include "link/TlsTransport.h"

namespace tesra {

// The frame channel of a relay link: straight onto its TLS transport.
class TlsChannel : public IFrameChannel {
public:
    explicit TlsChannel(TlsTransportPtr transport);

    void WriteAll(const void* data, size_t size, Done done) override;
    void ReadExactly(void* data, size_t size, Done done) override;

private:
    TlsTransportPtr transport_;
};

} // namespace tesra
