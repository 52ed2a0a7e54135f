#pragma once

#include "files/handlers/StorageHandler.h"

#include <array>

namespace tesra {

// Reads the raw-byte frames that follow an upload request, one at a time,
// until the end-of-stream frame. A frame longer than the link accepts is a
// link failure and is never allocated.
class FrameReceiver : public StorageHandler {
public:
    using StorageHandler::StorageHandler;

protected:
    void ReadNextFrame();
    // One frame's bytes, in order.
    virtual void OnPayload(const std::string& payload) = 0;

    void OnChunkSizeRead(const boost::system::error_code& error) override;
    void OnChunkRead(const boost::system::error_code& error) override;

private:
    std::array<unsigned char, 8> incomingLength_{};
    std::string incoming_;
};

} // namespace tesra
