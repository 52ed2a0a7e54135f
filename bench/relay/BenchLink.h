#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tesra::bench {

using TlsSocket = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// One accepted link, spoken to synchronously by one case at a time. Frames
// are an 8-byte little-endian length and the payload; an empty frame ends a
// stream of raw bytes. Once an operation failed, every later one fails.
class BenchLink {
public:
    explicit BenchLink(std::unique_ptr<TlsSocket> stream);
    ~BenchLink();

    bool SendFrame(const std::string& payload) { return SendFrame(payload.data(), payload.size()); }
    bool SendFrame(const char* data, size_t size);
    bool SendEndFrame() { return SendFrame(nullptr, 0); }
    // The next frame's payload; the buffer's capacity is reused.
    bool ReadFrame(std::string& payload);
    // Reads raw frames up to the end frame, counting their bytes.
    bool ReadFramesToEnd(uint64_t& bytes);
    // The next frame, read as JSON; its "status" member.
    bool ReadStatus(std::string& status);
    bool ReadStatus(std::string& status, std::string& reply);

    // The link's own buffer, whose room stays from frame to frame: a large
    // reply read into it costs no fresh memory each time.
    std::string& Buffer() { return buffer_; }

    bool Failed() const { return failed_; }
    // The cipher suite the handshake settled on.
    std::string Cipher() const;

private:
    bool Check(const boost::system::error_code& error);

    std::unique_ptr<TlsSocket> stream_;
    std::string buffer_;
    bool failed_ = false;
};

} // namespace tesra::bench
