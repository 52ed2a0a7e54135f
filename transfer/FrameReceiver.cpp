#include "transfer/FrameReceiver.h"

#include "link/Frame.h"
#include "platform/Logging.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>

namespace tesra {

void FrameReceiver::ReadNextFrame() {
    auto self = shared_from_this();
    boost::asio::async_read(Stream(), boost::asio::buffer(incomingLength_),
                            [self](const boost::system::error_code& error, size_t) {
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
    boost::asio::async_read(Stream(), boost::asio::buffer(incoming_),
                            [self](const boost::system::error_code& e, size_t) {
                                static_cast<FrameReceiver&>(*self).OnChunkRead(e);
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
