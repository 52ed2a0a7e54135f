#include "tests/support/RelayClient.h"

#include "link/Frame.h"
#include "tests/support/LocalService.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>

namespace asio = boost::asio;

namespace tesra::test {

RelayClient::RelayClient() : context_(asio::ssl::context::tlsv12_client) {
    context_.load_verify_file(LocalService::AuthorityFile());
    context_.set_verify_mode(asio::ssl::verify_peer);
    context_.set_verify_callback(asio::ssl::host_name_verification("localhost"));
}

RelayClient::~RelayClient() {
    if (stream_) {
        boost::system::error_code ignored;
        stream_->lowest_layer().close(ignored);
    }
}

bool RelayClient::Connect(const std::string& storageId) {
    stream_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io_, context_);
    boost::system::error_code error;
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(stream_->lowest_layer(), resolver.resolve("127.0.0.1", "30603", error), error);
    SSL_set_tlsext_host_name(stream_->native_handle(), "localhost");
    if (!error) stream_->handshake(asio::ssl::stream_base::client, error);
    if (error) return false;
    JsonDocument hello;
    hello.AddMember("remoteClient", "1");
    if (!storageId.empty()) hello.AddMember("storageId", storageId);
    SendFrame(hello.Serialize());
    JsonDocument answer;
    return ReadReply(answer) && answer.GetString("relay") == "connected";
}

void RelayClient::SendFrame(const std::string& payload) { SendRaw(MakeFrame(payload)); }

void RelayClient::SendRaw(const std::string& bytes) {
    boost::system::error_code ignored;
    asio::write(*stream_, asio::buffer(bytes), ignored);
}

bool RelayClient::ReadExactly(void* data, size_t size, std::chrono::milliseconds deadline) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (done < size) {
        // Bytes already decrypted by the TLS layer need no wait on the socket.
        if (SSL_pending(stream_->native_handle()) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{stream_->lowest_layer().native_handle(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
        }
        boost::system::error_code error;
        done += stream_->read_some(asio::buffer(bytes + done, size - done), error);
        if (error) return false;
    }
    return true;
}

bool RelayClient::ReadFrame(std::string& payload, std::chrono::milliseconds deadline) {
    payload.clear();
    unsigned char header[kFrameHeaderSize];
    if (!ReadExactly(header, sizeof(header), deadline)) return false;
    payload.resize(static_cast<size_t>(DecodeFrameLength(header)));
    return payload.empty() || ReadExactly(payload.data(), payload.size(), deadline);
}

bool RelayClient::ReadReply(JsonDocument& reply) {
    std::string payload;
    return ReadFrame(payload) && reply.Parse(payload);
}

bool RelayClient::SeesEnd(std::chrono::milliseconds deadline) {
    char byte;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{stream_->lowest_layer().native_handle(), POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        boost::system::error_code error;
        stream_->read_some(asio::buffer(&byte, 1), error);
        if (error) return true;
    }
    return false;
}

void RelayClient::Release() { SendFrame("{\"relayControl\": \"release\"}"); }

} // namespace tesra::test
