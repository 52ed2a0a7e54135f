#pragma once

#include "net/ProxyRoute.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesra {

// Asks a proxy, over a socket already connected to it, for a tunnel to
// `host`:`port`: an HTTP CONNECT (with Basic credentials when the route
// has a user) or a SOCKS5 connect (with user and password when it has
// one). Done with no error once the socket carries the target's bytes,
// else with a ProxyError; nothing but the tunnel's request is sent. No
// deadline of its own: whoever started it closes the socket to end it.
class ProxyHandshake : public std::enable_shared_from_this<ProxyHandshake> {
public:
    using Done = std::function<void(const boost::system::error_code&)>;

    static void Start(boost::asio::ip::tcp::socket& socket, const ProxyRoute& route,
                      const std::string& host, uint16_t port, Done done);

    ProxyHandshake(boost::asio::ip::tcp::socket& socket, const ProxyRoute& route,
                   const std::string& host, uint16_t port, Done done);

private:
    // HTTP CONNECT.
    void SendConnectRequest();
    void ReadConnectAnswer();
    void HandleConnectAnswer(const boost::system::error_code& error);

    // SOCKS5.
    void SendGreeting();
    void HandleMethodChoice(const boost::system::error_code& error);
    void SendCredentials();
    void HandleCredentialsAnswer(const boost::system::error_code& error);
    void SendSocksConnect();
    void HandleSocksReplyHead(const boost::system::error_code& error);
    void HandleSocksReplyRest(const boost::system::error_code& error);

    // Writes `outgoing_`, then reads `size` bytes into `incoming_` and
    // goes on with `next`.
    void Exchange(size_t size, void (ProxyHandshake::*next)(const boost::system::error_code&));
    void Finish(const boost::system::error_code& error);
    static boost::system::error_code ReadFailure(const boost::system::error_code& error);

    boost::asio::ip::tcp::socket& socket_;
    const ProxyRoute route_;
    const std::string host_;
    const uint16_t port_;
    Done done_;
    std::string outgoing_;
    std::vector<unsigned char> incoming_;
    boost::asio::streambuf answerBuffer_;
};

} // namespace tesra
