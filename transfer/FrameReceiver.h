#pragma once

#include "files/handlers/StorageHandler.h"

#include <array>

namespace tesra {

// Reads the raw-byte frames that follow an upload request, one at a time,
// until the end-of-stream frame. A frame longer than the link accepts is a
// link failure and is never allocated; a frame's buffer grows only as its
// bytes arrive, so a length the peer claims but never sends costs nothing.
class FrameReceiver : public StorageHandler {
public:
    using StorageHandler::StorageHandler;

protected:
    void ReadNextFrame();
    // Reads the frames into `buffer` (its bytes are stale, its size room
    // to read into) instead of a buffer of its own.
    void ReadInto(std::string buffer) { incoming_ = std::move(buffer); }
    // One frame's bytes, in order; the handler may take them (swap them
    // out) instead of copying them.
    virtual void OnPayload(std::string& payload) = 0;

    void OnChunkSizeRead(const boost::system::error_code& error) override;
    void OnChunkRead(const boost::system::error_code& error) override;

private:
    void ReadMoreOfFrame();

    std::array<unsigned char, 8> incomingLength_{};
    std::string incoming_;
    size_t expected_ = 0;
    size_t received_ = 0;
    size_t reading_ = 0;
};

} // namespace tesra
