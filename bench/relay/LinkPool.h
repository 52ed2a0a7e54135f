#pragma once

#include "bench/relay/BenchLink.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesra::bench {

// Accepts links on one loopback port, as the relay does: a TLS handshake,
// then the link's first frame (its authentication), then the link waits in
// the pool until a case takes it.
class LinkPool {
public:
    LinkPool(boost::asio::ssl::context& tls, uint16_t port);
    ~LinkPool();
    LinkPool(const LinkPool&) = delete;
    LinkPool& operator=(const LinkPool&) = delete;

    bool Listening() const { return listening_; }
    // Waits up to `deadline` for an idle link.
    std::unique_ptr<BenchLink> Take(std::chrono::seconds deadline);
    // Returns a link after use; a failed one is dropped.
    void Give(std::unique_ptr<BenchLink> link);
    // Waits until `count` links are idle at once.
    bool WaitForIdle(size_t count, std::chrono::seconds deadline);
    // Sends each idle link a "Heartbeat" and reads its answer, as the relay
    // keeps idle links alive; the number that answered "OK".
    size_t Heartbeat();
    // The first frame of the latest accepted link.
    std::string LastGreeting();

private:
    void Accept();

    boost::asio::io_context io_;
    boost::asio::ssl::context& tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    bool listening_ = false;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<BenchLink>> idle_;
    std::string greeting_;
};

// A link taken from a pool and given back when it goes.
class TakenLink {
public:
    TakenLink(LinkPool& pool, std::chrono::seconds deadline)
        : pool_(pool), link_(pool.Take(deadline)) {}
    ~TakenLink() {
        if (link_) pool_.Give(std::move(link_));
    }
    TakenLink(const TakenLink&) = delete;
    TakenLink& operator=(const TakenLink&) = delete;
    explicit operator bool() const { return link_ != nullptr; }
    BenchLink& operator*() { return *link_; }
    BenchLink* operator->() { return link_.get(); }

private:
    LinkPool& pool_;
    std::unique_ptr<BenchLink> link_;
};

} // namespace tesra::bench
