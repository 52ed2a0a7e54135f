/*
 * Talks to the relay over TLS as a remote program would, with calls that block the test. Connect
 * must succeed first, as it creates the stream that the other calls use and sends the hello frame
 * that asks for a link. Writes are synchronous, whereas reads are started asynchronously and
 * driven by running the I/O context inside the call, which gives them a deadline without a second
 * thread.
 */
#include "tests/support/RelayClient.h"

#include "app/ServiceEndpoints.h"
#include "link/Frame.h"
#include "tests/support/LocalService.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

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
    // Each attempt gets a new stream, so no TLS state is carried over from an earlier connection.
    stream_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io_, context_);
    boost::system::error_code error;
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(
        stream_->lowest_layer(),
        resolver.resolve("127.0.0.1", std::to_string(CurrentServiceEndpoints().relayPort), error),
        error);
    // The name travels in the first handshake message, so it must be set before the handshake.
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
    // A failed write is not reported here; callers learn of a broken connection from their next
    // read.
    asio::write(*stream_, asio::buffer(bytes), ignored);
}

bool RelayClient::ReadExactly(void* data, size_t size, std::chrono::milliseconds deadline) {
    // Asynchronous with a deadline: the TLS layer may already hold the bytes,
    // so waiting on the socket itself would not tell.
    bool done = false;
    boost::system::error_code result;
    // The handler writes to this call's locals, so Await must not return while the operation is
    // outstanding.
    asio::async_read(*stream_, asio::buffer(data, size),
                     [&](const boost::system::error_code& error, size_t) {
                         done = true;
                         result = error;
                     });
    return Await(done, deadline) && !result;
}

bool RelayClient::Await(const bool& done, std::chrono::milliseconds deadline) {
    io_.restart();
    io_.run_for(deadline);
    if (done) return true;
    boost::system::error_code ignored;
    // Cancelling only requests the end; the second run lets the handler execute while the
    // variables it refers to still exist. A read that completes during this drain still counts as
    // late.
    stream_->lowest_layer().cancel(ignored);
    io_.restart();
    io_.run();
    return false;
}

bool RelayClient::ReadFrame(std::string& payload, std::chrono::milliseconds deadline) {
    payload.clear();
    unsigned char header[kFrameHeaderSize];
    if (!ReadExactly(header, sizeof(header), deadline)) return false;
    payload.resize(static_cast<size_t>(DecodeFrameLength(header)));
    // An empty frame is a success with no second read. Header and payload each get the full
    // deadline, so a call can take up to twice as long.
    return payload.empty() || ReadExactly(payload.data(), payload.size(), deadline);
}

bool RelayClient::ReadReply(JsonDocument& reply) {
    std::string payload;
    return ReadFrame(payload) && reply.Parse(payload);
}

bool RelayClient::SeesEnd(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    char byte;
    // Arriving bytes are discarded, and any read error counts as the end. All reads share one
    // deadline: with 500 ms allowed, a byte after 200 ms leaves 300 ms for the next.
    while (std::chrono::steady_clock::now() < end) {
        bool done = false;
        boost::system::error_code result;
        stream_->async_read_some(asio::buffer(&byte, 1),
                                 [&](const boost::system::error_code& error, size_t) {
                                     done = true;
                                     result = error;
                                 });
        if (!Await(done, std::chrono::duration_cast<std::chrono::milliseconds>(
                             end - std::chrono::steady_clock::now()))) {
            return false;
        }
        if (result) return true;
    }
    return false;
}

void RelayClient::Release() { SendFrame("{\"relayControl\": \"release\"}"); }

} // namespace tesra::test
