/*
 * Opens a TCP connection to a host, directly or through a proxy, and hands the socket to one
 * callback. Dial starts the deadline and a name lookup; HandleResolve gives the addresses to
 * HappyEyeballs, and HandleConnect either finishes or starts the proxy handshake, which ends in
 * HandleTunnel. A set done_ marks a dial as running: Finish empties it, and later callbacks return
 * at once. Each failing path fills failure_ before calling Finish. DialAndWait runs the same steps
 * on an io_context of its own for callers that block.
 */
#include "net/Dialer.h"

#include "net/ProxyError.h"
#include "net/ProxyHandshake.h"

#include <boost/asio/error.hpp>

#include <atomic>
#include <fcntl.h>

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace tesra {

namespace {

// Shared by all dialers; each Dial reads it once, so a change affects only later dials.
std::atomic<long long> deadlineMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(Dialer::kDeadline).count()};

std::string ProxyName(const ProxyRoute& route) {
    return "the proxy " + route.host + ":" + std::to_string(route.port);
}

} // namespace

// Zero or a negative value brings the default back.
void Dialer::SetDeadlineForTesting(std::chrono::milliseconds deadline) {
    deadlineMs = deadline.count() > 0
                     ? deadline.count()
                     : std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
}

Dialer::Dialer(asio::io_context& io) : io_(io), resolver_(io), deadline_(io), socket_(io) {}

// The dialer must already be owned by a shared_ptr, since the callbacks take their pointers from
// it. One deadline covers lookups, connecting and the proxy handshake together.
void Dialer::Dial(const std::string& host, uint16_t port, const ProxyRoute& route, Done done) {
    host_ = host;
    port_ = port;
    route_ = route;
    done_ = std::move(done);
    deadline_.expires_after(std::chrono::milliseconds(deadlineMs.load()));
    // Held weakly, so the timer alone does not keep the dialer alive.
    std::weak_ptr<Dialer> weak = weak_from_this();
    deadline_.async_wait([weak](const error_code& error) {
        auto self = weak.lock();
        if (self && !error) self->HandleDeadline();
    });
    if (route.IsDirect()) {
        Resolve(host, port);
    } else if (route.kind == ProxyRoute::Kind::Socks5 && !route.remoteNames) {
        // Here the proxy is to receive an address, not a name, so two lookups run in turn: the
        // target's now, the proxy's from HandleResolve.
        resolvingTarget_ = true;
        Resolve(host, port);
    } else {
        Resolve(route.host, route.port);
    }
}

void Dialer::Resolve(const std::string& name, uint16_t port) {
    auto self = shared_from_this();
    // The flag leaves out address families for which this system has no address configured.
    resolver_.async_resolve(name, std::to_string(port), tcp::resolver::flags::address_configured,
                            [self](const error_code& error, tcp::resolver::results_type results) {
                                self->HandleResolve(error, results);
                            });
}

void Dialer::HandleResolve(const error_code& error, const tcp::resolver::results_type& results) {
    if (!done_) return;
    // Tells whose name was looked up, for the failure text: with resolvingTarget_ set it is still
    // the target's, even on a proxy route.
    const bool ofTheProxy = !route_.IsDirect() && !resolvingTarget_;
    if (error) {
        failure_ =
            "cannot resolve " + (ofTheProxy ? ProxyName(route_) : host_) + ": " + error.message();
        return Finish(error);
    }
    if (resolvingTarget_) {
        // The proxy is given the first address of the name.
        resolvingTarget_ = false;
        // From here on host_ is the address in text form, and the handshake passes that to the
        // proxy.
        host_ = results.begin()->endpoint().address().to_string();
        return Resolve(route_.host, route_.port);
    }
    std::vector<tcp::endpoint> endpoints;
    for (const auto& result : results)
        endpoints.push_back(result.endpoint());
    auto self = shared_from_this();
    eyeballs_ = std::make_shared<HappyEyeballs>(io_, std::move(endpoints),
                                                [self](const error_code& e, tcp::socket socket) {
                                                    self->HandleConnect(e, std::move(socket));
                                                });
    eyeballs_->Start();
}

void Dialer::HandleConnect(const error_code& error, tcp::socket socket) {
    if (!done_) return;
    if (error) {
        failure_ = "cannot reach " + (route_.IsDirect() ? host_ : ProxyName(route_)) + ": " +
                   error.message();
        return Finish(error);
    }
    // Kept in a member because the handshake goes on using it after this method returns; Finish
    // takes it from there.
    socket_ = std::move(socket);
    if (route_.IsDirect()) return Finish({});
    // Makes HandleDeadline report a stalled proxy instead of a connection that never came.
    tunnelling_ = true;
    auto self = shared_from_this();
    ProxyHandshake::Start(socket_, route_, host_, port_,
                          [self](const error_code& e) { self->HandleTunnel(e); });
}

void Dialer::HandleTunnel(const error_code& error) {
    if (!done_) return;
    if (error) {
        // Errors of the proxy's own category already read as a full sentence and only get its name
        // added; others are put into one.
        failure_ = error.category() == ProxyErrorCategory()
                       ? error.message() + " (" + ProxyName(route_) + ")"
                       : "the tunnel through " + ProxyName(route_) + " failed: " + error.message();
    }
    Finish(error);
}

void Dialer::HandleDeadline() {
    if (!done_) return;
    const error_code error =
        tunnelling_ ? MakeErrorCode(ProxyError::Stalled) : error_code(asio::error::timed_out);
    failure_ = tunnelling_ ? error.message() + " (" + ProxyName(route_) + ")"
                           : "no connection to " + (route_.IsDirect() ? host_ : ProxyName(route_)) +
                                 " in time";
    Finish(error);
}

void Dialer::Cancel() {
    failure_ = "cancelled";
    Finish(asio::error::operation_aborted);
}

void Dialer::Finish(const error_code& error) {
    // The first outcome wins, so `done` runs once per dial, whether success, failure, deadline or
    // Cancel comes first.
    if (!done_) return;
    // Taken first: what is cancelled below reports back into this object.
    Done done = std::exchange(done_, nullptr);
    deadline_.cancel();
    resolver_.cancel();
    if (eyeballs_) eyeballs_->Cancel();
    tcp::socket connected(io_);
    error_code ignored;
    // On failure the callback still gets a socket, but one that was never opened.
    if (error) {
        socket_.close(ignored);
    } else {
        connected = std::move(socket_);
    }
    done(error, std::move(connected));
}

int DialAndWait(const std::string& host, uint16_t port, const ProxyRoute& route,
                std::string& failure) {
    asio::io_context io;
    auto dialer = std::make_shared<Dialer>(io);
    int descriptor = -1;
    dialer->Dial(host, port, route, [&](const error_code& error, tcp::socket socket) {
        // Takes the descriptor away from the socket, which would otherwise close it on
        // destruction; the caller now owns it and has to close it.
        if (!error) descriptor = socket.release();
    });
    // Returns once no work is left, so the callback has run and the locals it captured by
    // reference are still there. On failure the descriptor stays -1.
    io.run();
    // The caller waits on it with blocking calls and timeouts of its own.
    if (descriptor >= 0) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    failure = dialer->FailureText();
    return descriptor;
}

} // namespace tesra
