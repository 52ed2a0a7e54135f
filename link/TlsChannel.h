#pragma once

#include "link/FrameChannel.h"
#include "link/TlsStream.h"

namespace tesra {

// The frame channel of a relay link: straight onto its TLS stream.
class TlsChannel : public IFrameChannel {
public:
    explicit TlsChannel(TlsStreamPtr stream);

    void WriteAll(const void* data, size_t size, Done done) override;
    void ReadExactly(void* data, size_t size, Done done) override;

private:
    TlsStreamPtr stream_;
};

} // namespace tesra
