/*
 * Runs a loopback TLS server on a background thread and queues the links it accepts, oldest first.
 * The constructor opens the port and arms the first accept; each accept handler then handshakes,
 * reads one frame, queues the link and arms the next accept. Callers on other threads take a link
 * out, own it while they use it, and give it back. The queue and the last greeting are shared
 * under lock_, and changed_ wakes waiters when a link is added.
 */
#include "bench/relay/LinkPool.h"

#include <iostream>

namespace tesra::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

LinkPool::LinkPool(asio::ssl::context& tls, uint16_t port) : tls_(tls), acceptor_(io_) {
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::cerr << "cannot listen on port " << port << ": " << error.message() << "\n";
        return;
    }
    listening_ = true;
    // Queued before the thread starts, because run() returns at once when the context has no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
}

LinkPool::~LinkPool() {
    io_.stop();
    // The handler uses this object's members, so the thread must end before they are destroyed.
    // After a failed listen there is no thread to join.
    if (thread_.joinable()) thread_.join();
}

// Each accepted socket is handshaken and greeted on the accepting thread;
// links arrive seldom, so nothing waits on it in a measured case.
void LinkPool::Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error) return;
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto stream = std::make_unique<TlsSocket>(std::move(socket), tls_);
        boost::system::error_code failed;
        stream->handshake(asio::ssl::stream_base::server, failed);
        if (!failed) {
            auto link = std::make_unique<BenchLink>(std::move(stream));
            std::string greeting;
            if (link->ReadFrame(greeting)) {
                std::lock_guard<std::mutex> guard(lock_);
                greeting_ = greeting;
                idle_.push_back(std::move(link));
                changed_.notify_all();
            }
        }
        // Also reached after a failed handshake or first frame, so one bad connection does not end
        // accepting.
        Accept();
    });
}

std::unique_ptr<BenchLink> LinkPool::Take(std::chrono::seconds deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!changed_.wait_for(guard, deadline, [this] { return !idle_.empty(); })) return nullptr;
    auto link = std::move(idle_.front());
    idle_.pop_front();
    return link;
}

void LinkPool::Give(std::unique_ptr<BenchLink> link) {
    if (!link || link->Failed()) return;
    std::lock_guard<std::mutex> guard(lock_);
    idle_.push_back(std::move(link));
    changed_.notify_all();
}

bool LinkPool::WaitForIdle(size_t count, std::chrono::seconds deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, deadline, [&] { return idle_.size() >= count; });
}

size_t LinkPool::Heartbeat() {
    std::deque<std::unique_ptr<BenchLink>> links;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptying the queue in one swap lets the network exchange below run without the lock.
        // Until a link is given back, Take finds it missing and waits.
        links.swap(idle_);
    }
    size_t answered = 0;
    for (auto& link : links) {
        std::string status;
        if (link->SendFrame(R"({"requestType": "Heartbeat"})") && link->ReadStatus(status) &&
            status == "OK") {
            ++answered;
        }
        // A link that answers something other than "OK" is not counted but still returns to the
        // pool, unless it reports Failed().
        Give(std::move(link));
    }
    return answered;
}

std::string LinkPool::LastGreeting() {
    std::lock_guard<std::mutex> guard(lock_);
    return greeting_;
}

} // namespace tesra::bench
