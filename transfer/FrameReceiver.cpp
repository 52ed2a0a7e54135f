/*
 * Turns a stream of length-prefixed frames into OnPayload calls through a chain of asynchronous
 * reads. ReadNextFrame starts the chain, and each completion starts the next read, so one read is
 * pending at a time. expected_, received_ and reading_ carry a frame's progress from one callback
 * to the next.
 */
#include "transfer/FrameReceiver.h"

#include "link/Frame.h"
#include "platform/Logging.h"

#include <algorithm>

namespace tesra {

namespace {

// The first read of a frame's bytes; each further read may double what
// arrived so far.
constexpr size_t kFirstFrameRead = 4096;

} // namespace

void FrameReceiver::ReadNextFrame() {
    // The callback's copy keeps the handler alive until the read completes.
    auto self = shared_from_this();
    Channel().ReadExactly(incomingLength_.data(), incomingLength_.size(),
                          [self](const boost::system::error_code& error) {
                              static_cast<FrameReceiver&>(*self).OnChunkSizeRead(error);
                          });
}

void FrameReceiver::OnChunkSizeRead(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    const uint64_t length = DecodeFrameLength(incomingLength_.data());
    if (length > kMaxRawFrameSize) {
        LOG(error) << "Raw frame of " << length << " bytes refused";
        Fail();
        return;
    }
    if (length == 0) {
        OnFinished();
        return;
    }
    expected_ = static_cast<size_t>(length);
    received_ = 0;
    ReadMoreOfFrame();
}

void FrameReceiver::ReadMoreOfFrame() {
    // Room the buffer already has (from an earlier frame) is used whole.
    const size_t room = incoming_.size() - std::min(incoming_.size(), received_);
    // With an empty buffer, a frame of 20000 bytes is read as 4096, 4096, 8192 and 3616.
    reading_ = std::min(expected_ - received_, std::max({room, received_, kFirstFrameRead}));
    if (incoming_.size() < received_ + reading_) incoming_.resize(received_ + reading_);
    auto self = shared_from_this();
    Channel().ReadBody(incoming_.data() + received_, reading_,
                       [self](const boost::system::error_code& error) {
                           static_cast<FrameReceiver&>(*self).OnChunkRead(error);
                       });
}

void FrameReceiver::OnChunkRead(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    // Completion without an error counts as all of reading_ having arrived.
    received_ += reading_;
    if (received_ < expected_) {
        ReadMoreOfFrame();
        return;
    }
    // A reused buffer may be longer than this frame; its stale tail must not reach OnPayload.
    incoming_.resize(expected_);
    OnPayload(incoming_);
    ReadNextFrame();
}

} // namespace tesra
