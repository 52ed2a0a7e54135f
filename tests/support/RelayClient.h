#pragma once

#include "link/JsonDocument.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace tesra::test {

// A remote client of the local relay: it is joined to one free program link
// and then speaks the link protocol itself, frame by frame.
class RelayClient {
public:
    RelayClient();
    ~RelayClient();

    // Connects and asks for a link; false when none was handed over.
    bool Connect(const std::string& storageId = "");

    void SendFrame(const std::string& payload);
    void SendRaw(const std::string& bytes);
    void SendRequest(const std::string& json) { SendFrame(json); }
    // The next frame's payload; false when the link ended first or nothing
    // came within the deadline.
    bool ReadFrame(std::string& payload,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The next frame read as JSON (a null document when none came).
    bool ReadReply(JsonDocument& reply);
    // Whether the link's side closed (the connection ended) within the deadline.
    bool SeesEnd(std::chrono::milliseconds deadline);
    // Hands the link back to the relay's pool.
    void Release();

private:
    bool ReadExactly(void* data, size_t size, std::chrono::milliseconds deadline);
    // Runs the started operation until `done` or the deadline; a late one is
    // cancelled and drained. False when it did not complete in time.
    bool Await(const bool& done, std::chrono::milliseconds deadline);

    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> stream_;
};

} // namespace tesra::test
