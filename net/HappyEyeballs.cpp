/*
 * Races connects over a list of endpoints and hands the caller one socket. Start launches the
 * first attempt; each attempt arms the shared timer, and either that timer or the failure of all
 * attempts so far launches the next. done_ doubles as the state: Finish empties it, and connect or
 * timer handlers that arrive later see that and return. Pending connects keep the object alive, so
 * it must be owned by a shared_ptr before Start.
 */
#include "net/HappyEyeballs.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace tesra {

namespace {

constexpr size_t kNoWinner = static_cast<size_t>(-1);

} // namespace

HappyEyeballs::HappyEyeballs(asio::io_context& io, std::vector<tcp::endpoint> endpoints, Done done)
    : io_(io), endpoints_(Interleaved(endpoints)), attemptDelay_(io), done_(std::move(done)) {}

// Keeps the resolver's order within each family. Two IPv6 addresses a, b followed by IPv4 c come
// out as a, c, b; once one family runs out, the rest of the other follows.
std::vector<tcp::endpoint> HappyEyeballs::Interleaved(const std::vector<tcp::endpoint>& endpoints) {
    if (endpoints.empty()) return {};
    const auto firstFamily = endpoints.front().protocol();
    std::vector<tcp::endpoint> first;
    std::vector<tcp::endpoint> second;
    for (const auto& endpoint : endpoints) {
        (endpoint.protocol() == firstFamily ? first : second).push_back(endpoint);
    }
    std::vector<tcp::endpoint> ordered;
    for (size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size()) ordered.push_back(first[i]);
        if (i < second.size()) ordered.push_back(second[i]);
    }
    return ordered;
}

void HappyEyeballs::Start() {
    if (endpoints_.empty()) {
        // Posted rather than called, so that done does not run inside Start.
        asio::post(io_, [self = shared_from_this()] {
            self->Finish(asio::error::host_not_found, kNoWinner);
        });
        return;
    }
    StartNextAttempt();
}

void HappyEyeballs::StartNextAttempt() {
    const size_t index = attempts_.size();
    if (index == endpoints_.size()) return;
    attempts_.push_back(std::make_unique<tcp::socket>(io_));
    auto self = shared_from_this();
    attempts_[index]->async_connect(endpoints_[index], [self, index](const error_code& error) {
        self->HandleAttempt(index, error);
    });
    ArmAttemptDelay();
}

// An attempt that has not connected in time is left running beside the
// next one.
void HappyEyeballs::ArmAttemptDelay() {
    // A new expiry cancels a wait still pending from the attempt before; its handler then gets an
    // error and starts nothing.
    attemptDelay_.expires_after(kAttemptDelay);
    std::weak_ptr<HappyEyeballs> weak = weak_from_this();
    attemptDelay_.async_wait([weak](const error_code& error) {
        auto self = weak.lock();
        if (self && !error && self->done_) self->StartNextAttempt();
    });
}

void HappyEyeballs::HandleAttempt(size_t index, const error_code& error) {
    if (!done_) return;
    if (!error) {
        Finish({}, index);
        return;
    }
    lastError_ = error;
    error_code ignored;
    attempts_[index]->close(ignored);
    ++failed_;
    // With three endpoints, two started and one failed, neither branch applies: the second attempt
    // is still running and the timer brings the third.
    if (failed_ == endpoints_.size()) {
        Finish(lastError_, kNoWinner);
    } else if (attempts_.size() == failed_) {
        // Every attempt so far failed: the next need not wait its turn.
        StartNextAttempt();
    }
}

void HappyEyeballs::Cancel() { Finish(asio::error::operation_aborted, kNoWinner); }

void HappyEyeballs::Finish(const error_code& error, size_t winner) {
    if (!done_) return;
    // Emptied before the call, so a Cancel made from within done finds nothing left to finish.
    Done done = std::exchange(done_, nullptr);
    attemptDelay_.cancel();
    // Without a winner the caller gets this unopened socket along with the error.
    tcp::socket connected(io_);
    for (size_t i = 0; i < attempts_.size(); ++i) {
        if (i == winner) {
            connected = std::move(*attempts_[i]);
        } else {
            error_code ignored;
            attempts_[i]->close(ignored);
        }
    }
    done(error, std::move(connected));
}

} // namespace tesra
