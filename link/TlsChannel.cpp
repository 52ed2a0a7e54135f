#include "link/TlsChannel.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace tesra {

TlsChannel::TlsChannel(TlsStreamPtr stream) : stream_(std::move(stream)) {}

void TlsChannel::WriteAll(const void* data, size_t size, Done done) {
    boost::asio::async_write(
        *stream_, boost::asio::buffer(data, size),
        [done = std::move(done)](const boost::system::error_code& error, size_t) { done(error); });
}

void TlsChannel::ReadExactly(void* data, size_t size, Done done) {
    boost::asio::async_read(
        *stream_, boost::asio::buffer(data, size),
        [done = std::move(done)](const boost::system::error_code& error, size_t) { done(error); });
}

} // namespace tesra
