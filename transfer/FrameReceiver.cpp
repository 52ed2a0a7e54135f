#include "transfer/FrameReceiver.h"

#include "link/Frame.h"
#include "platform/Logging.h"

namespace tesra {

void FrameReceiver::ReadNextFrame() {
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
    incoming_.resize(static_cast<size_t>(length));
    auto self = shared_from_this();
    Channel().ReadExactly(incoming_.data(), incoming_.size(),
                          [self](const boost::system::error_code& error) {
                              static_cast<FrameReceiver&>(*self).OnChunkRead(error);
                          });
}

void FrameReceiver::OnChunkRead(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    OnPayload(incoming_);
    ReadNextFrame();
}

} // namespace tesra
