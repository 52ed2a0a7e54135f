#pragma once

#include "net/HappyEyeballs.h"
#include "net/ProxyRoute.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tesra {

// Opens a TCP connection that carries bytes to `host`:`port` as the route
// says: straight there, or through the proxy's tunnel. The name (the
// proxy's, or the target's unless the proxy resolves it) is resolved here
// and its addresses tried with fast fallback. The whole dial has a
// deadline; a proxy that has not set up the tunnel by then is reported as
// stalled. One dial per object.
class Dialer : public std::enable_shared_from_this<Dialer> {
public:
    using Done =
        std::function<void(const boost::system::error_code&, boost::asio::ip::tcp::socket)>;

    static constexpr std::chrono::seconds kDeadline{30};

    explicit Dialer(boost::asio::io_context& io);

    void Dial(const std::string& host, uint16_t port, const ProxyRoute& route, Done done);
    // Ends the dial; done with `operation_aborted` if not done yet.
    void Cancel();
    // The failure the dial ended with, as the log and the status show it:
    // which hop failed, and why.
    const std::string& FailureText() const { return failure_; }
    // Whether the dial goes through a proxy (a failure is then the proxy's
    // or one it reported).
    bool ThroughProxy() const { return !route_.IsDirect(); }

    // Test seam: a shorter deadline for dials started from now on. The
    // program never calls it.
    static void SetDeadlineForTesting(std::chrono::milliseconds deadline);

private:
    void Resolve(const std::string& name, uint16_t port);
    void HandleResolve(const boost::system::error_code& error,
                       const boost::asio::ip::tcp::resolver::results_type& results);
    void HandleConnect(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void HandleTunnel(const boost::system::error_code& error);
    void HandleDeadline();
    void Finish(const boost::system::error_code& error);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer deadline_;
    std::shared_ptr<HappyEyeballs> eyeballs_;
    boost::asio::ip::tcp::socket socket_;
    std::string host_;
    uint16_t port_ = 0;
    ProxyRoute route_;
    // Resolving the target's own name for a SOCKS5 proxy that takes
    // addresses only.
    bool resolvingTarget_ = false;
    bool tunnelling_ = false;
    std::string failure_;
    Done done_;
};

// The same, waited for on the calling thread: the connected socket's
// descriptor (the caller owns it, in blocking mode) or -1 with the
// failure's text.
int DialAndWait(const std::string& host, uint16_t port, const ProxyRoute& route,
                std::string& failure);

} // namespace tesra
