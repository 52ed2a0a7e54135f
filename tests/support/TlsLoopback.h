#pragma once

#include "link/TlsStream.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tesra::test {

// A real TLS connection over loopback: one end is handed to the code under
// test (driven by an I/O thread of its own), the other is read and written
// synchronously by the test, as the relay's far side would be.
class TlsLoopback {
public:
    TlsLoopback();
    ~TlsLoopback();
    TlsLoopback(const TlsLoopback&) = delete;
    TlsLoopback& operator=(const TlsLoopback&) = delete;

    // The program's end.
    TlsStreamPtr ProgramSide() const { return programSide_; }
    boost::asio::io_context& Io() { return io_; }

    // The peer's end.
    void SendFrame(const std::string& payload);
    void SendRaw(const std::string& bytes);
    // One frame's payload; false when the stream ended or failed first.
    bool ReadFrame(std::string& payload);
    // True when the program's end was closed or failed (no more frames).
    bool PeerSeesEnd();
    void ClosePeer();
    // Ends what the peer sends (the program's reads see the end) while its
    // replies can still be read.
    void EndPeerWrites();
    // Closes the program's end, as a dropped network would leave it.
    void CloseProgramSide();

private:
    boost::asio::io_context io_;
    boost::asio::ssl::context serverContext_;
    boost::asio::ssl::context clientContext_;
    TlsStreamPtr programSide_;
    std::unique_ptr<TlsStream> peerSide_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::thread thread_;
};

} // namespace tesra::test
