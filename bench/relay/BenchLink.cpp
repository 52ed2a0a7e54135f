/*
 * Moves frames over one TLS link with blocking calls. SendFrame and ReadFrame do the transfers,
 * and both pass their outcome to Check, which keeps the first failure in `failed_`; from then on
 * they return false without touching the stream. The other readers build on ReadFrame.
 * ReadFramesToEnd and the one-argument ReadStatus read into `buffer_`, so they overwrite what a
 * caller still holds through Buffer().
 */
#include "bench/relay/BenchLink.h"

#include "link/Frame.h"
#include "link/JsonDocument.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace tesra::bench {

namespace asio = boost::asio;

BenchLink::BenchLink(std::unique_ptr<TlsSocket> stream) : stream_(std::move(stream)) {}

BenchLink::~BenchLink() {
    // Closes the TCP socket with no TLS goodbye, and drops the error because a destructor has
    // nobody to report it to.
    boost::system::error_code ignored;
    stream_->lowest_layer().close(ignored);
}

bool BenchLink::Check(const boost::system::error_code& error) {
    if (error) failed_ = true;
    // Returns the state of the link, not of this one operation, so a success after a failure is
    // still false.
    return !failed_;
}

bool BenchLink::SendFrame(const char* data, size_t size) {
    if (failed_) return false;
    const std::string header = EncodeFrameLength(size);
    // Header and payload go out in one write call without being joined in memory first.
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(header), asio::buffer(data, size)};
    boost::system::error_code error;
    asio::write(*stream_, pieces, error);
    return Check(error);
}

bool BenchLink::ReadFrame(std::string& payload) {
    if (failed_) return false;
    std::array<unsigned char, kFrameHeaderSize> header{};
    boost::system::error_code error;
    asio::read(*stream_, asio::buffer(header), error);
    if (!Check(error)) return false;
    const uint64_t size = DecodeFrameLength(header.data());
    // Counts as a link failure, since the payload stays unread and the next read would take its
    // bytes for a length.
    if (size > kMaxRawFrameSize) return Check(asio::error::message_size);
    payload.resize(size);
    if (size > 0) asio::read(*stream_, asio::buffer(payload.data(), size), error);
    return Check(error);
}

bool BenchLink::ReadFramesToEnd(uint64_t& bytes) {
    bytes = 0;
    while (ReadFrame(buffer_)) {
        if (buffer_.empty()) return true;
        bytes += buffer_.size();
    }
    return false;
}

bool BenchLink::ReadStatus(std::string& status, std::string& reply) {
    if (!ReadFrame(reply)) return false;
    JsonDocument document;
    // False too when the frame is not JSON or has no "status".
    return document.Parse(reply) && document.GetString("status", status);
}

bool BenchLink::ReadStatus(std::string& status) { return ReadStatus(status, buffer_); }

std::string BenchLink::Cipher() const {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(stream_->native_handle());
    const char* version = SSL_get_version(stream_->native_handle());
    return std::string(version) + " " + (cipher ? SSL_CIPHER_get_name(cipher) : "none");
}

} // namespace tesra::bench
