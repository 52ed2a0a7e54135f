#pragma once

#include "link/FrameChannel.h"
#include "net/TlsTransport.h"
#include "net/TransferRates.h"

#include <memory>

namespace tesra {

// The frame channel of a relay link: straight onto its TLS transport,
// bodies paced by the program's speed limits when it has any.
class TlsChannel : public IFrameChannel {
public:
    TlsChannel(TlsTransportPtr transport, std::shared_ptr<TransferRates> rates);

    void WriteAll(const void* data, size_t size, Done done) override;
    void ReadExactly(void* data, size_t size, Done done) override;
    void WriteBody(const void* data, size_t size, Done done) override;
    void ReadBody(void* data, size_t size, Done done) override;
    void CountFor(std::shared_ptr<JournalEntry> entry) override { entry_ = std::move(entry); }

private:
    bool Paced(TransferRates::Direction direction) const;
    // `done`, after counting `size` bytes moved for the current entry when
    // it succeeded.
    Done Counted(size_t size, bool sent, Done done) const;

    TlsTransportPtr transport_;
    std::shared_ptr<TransferRates> rates_;
    std::shared_ptr<JournalEntry> entry_;
};

} // namespace tesra
