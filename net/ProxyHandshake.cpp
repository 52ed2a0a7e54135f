/*
 * Negotiates a tunnel over a connected socket as a chain of asynchronous steps. Start picks the
 * chain: HTTP sends one request and judges one answer, while SOCKS5 goes through greeting,
 * optional credentials and connect, each a round of Exchange over the shared outgoing_ and
 * incoming_ buffers. The chains end in Finish, which reports once. Pending operations keep the
 * handshake alive, but the socket is only referenced, so its owner must keep it in place until
 * done is called.
 */
#include "net/ProxyHandshake.h"

#include "net/ProxyError.h"
#include "platform/Base64.h"
#include "platform/Logging.h"
#include "platform/TextBounds.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <istream>

namespace asio = boost::asio;
using boost::system::error_code;

namespace tesra {

namespace {

// An HTTP proxy's answer head larger than this is not a proxy's answer.
constexpr size_t kLongestAnswerHead = 16 * 1024;
// What the log keeps of a refusing proxy's answer line.
constexpr size_t kLoggedAnswer = 200;

constexpr unsigned char kSocksVersion = 5;
constexpr unsigned char kNoAuthentication = 0;
constexpr unsigned char kUserPassword = 2;
constexpr unsigned char kNoAcceptableMethod = 0xFF;
constexpr unsigned char kUserPasswordVersion = 1;
constexpr unsigned char kConnectCommand = 1;
constexpr unsigned char kIPv4 = 1;
constexpr unsigned char kDomainName = 3;
constexpr unsigned char kIPv6 = 4;

// host:port as an HTTP request target; an IPv6 address in brackets.
std::string Authority(const std::string& host, uint16_t port) {
    // Only an IPv6 literal has a colon in it: "::1" with port 443 becomes "[::1]:443", so the
    // port's colon stays distinct.
    const bool literal6 = host.find(':') != std::string::npos;
    return (literal6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The status number of an HTTP answer's first line, or 0.
int StatusOf(const std::string& line) {
    // In "HTTP/1.1 200 OK" the minor version is at index 7, the space at 8 and the digits at 9 to
    // 11, hence the minimum of 12 characters. The digits build up as 2, 20, 200.
    if (line.compare(0, 7, "HTTP/1.") != 0 || line.size() < 12 || line[8] != ' ') return 0;
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

} // namespace

void ProxyHandshake::Start(asio::ip::tcp::socket& socket, const ProxyRoute& route,
                           const std::string& host, uint16_t port, Done done) {
    // The first step already calls shared_from_this, so the object must be in a shared_ptr before
    // it sends anything.
    auto handshake = std::make_shared<ProxyHandshake>(socket, route, host, port, std::move(done));
    // Every kind other than HttpConnect takes the SOCKS5 chain, so a direct route must not be
    // passed in.
    if (route.kind == ProxyRoute::Kind::HttpConnect) {
        handshake->SendConnectRequest();
    } else {
        handshake->SendGreeting();
    }
}

// The route, host and port are copied, so the caller's may go away while steps are pending. The
// buffer's limit is what stops an endless answer head.
ProxyHandshake::ProxyHandshake(asio::ip::tcp::socket& socket, const ProxyRoute& route,
                               const std::string& host, uint16_t port, Done done)
    : socket_(socket), route_(route), host_(host), port_(port), done_(std::move(done)),
      answerBuffer_(kLongestAnswerHead) {}

void ProxyHandshake::Finish(const error_code& error) {
    // done_ is emptied before it is called, so a second Finish does nothing.
    if (done_) std::exchange(done_, nullptr)(error);
}

// A cut or closed connection in the middle of the proxy's answer.
error_code ProxyHandshake::ReadFailure(const error_code& error) {
    // Other errors pass unchanged, such as operation_aborted when the owner closes the socket; so
    // does success, which HandleSocksReplyRest relies on.
    if (error == asio::error::eof || error == asio::error::connection_reset) {
        return MakeErrorCode(ProxyError::Closed);
    }
    return error;
}

// --- HTTP CONNECT ---

void ProxyHandshake::SendConnectRequest() {
    const std::string target = Authority(host_, port_);
    outgoing_ = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // An empty user means no credentials. User "a" with password "b" is sent as the Base64 of
    // "a:b", which is "YTpi".
    if (!route_.user.empty()) {
        outgoing_ += "Proxy-Authorization: Basic " +
                     Base64Encode(route_.user + ":" + route_.password) + "\r\n";
    }
    outgoing_ += "\r\n";
    auto self = shared_from_this();
    // async_write does not copy the bytes, so outgoing_ must stay untouched until this handler
    // runs.
    asio::async_write(socket_, asio::buffer(outgoing_), [self](const error_code& error, size_t) {
        self->outgoing_.assign(self->outgoing_.size(), '\0'); // it may hold the password
        if (error) {
            self->Finish(ReadFailure(error));
            return;
        }
        self->ReadConnectAnswer();
    });
}

void ProxyHandshake::ReadConnectAnswer() {
    auto self = shared_from_this();
    asio::async_read_until(
        socket_, answerBuffer_, "\r\n\r\n",
        [self](const error_code& error, size_t) { self->HandleConnectAnswer(error); });
}

void ProxyHandshake::HandleConnectAnswer(const error_code& error) {
    // The buffer reached its limit without a blank line in it.
    if (error == asio::error::not_found) {
        Finish(MakeErrorCode(ProxyError::Malformed));
        return;
    }
    if (error) {
        Finish(ReadFailure(error));
        return;
    }
    std::istream head(&answerBuffer_);
    std::string line;
    std::getline(head, line);
    // getline drops the line feed but leaves the carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const int status = StatusOf(line);
    // The service speaks only after the program's first TLS record: bytes
    // beyond the answer's head come from the proxy, not the tunnel.
    std::string rest((std::istreambuf_iterator<char>(head)), std::istreambuf_iterator<char>());
    // The read may take in more than the head, so what follows the blank line has to be checked.
    // After the status line, "A: b\r\n\r\n" has its end at 4, and 4 + 4 equals its size of 8:
    // nothing trails. A head without fields leaves just "\r\n", which the search cannot find,
    // hence the separate case.
    const size_t headEnd = rest.find("\r\n\r\n");
    const bool trailing =
        headEnd == std::string::npos ? !rest.empty() && rest != "\r\n" : headEnd + 4 != rest.size();
    if (status >= 200 && status < 300 && !trailing) {
        Finish({});
        return;
    }
    LOG(error) << "Proxy answered: " << Excerpt(line, kLoggedAnswer);
    // A refusal may carry a page; only a tunnel must start clean. Some
    // proxies answer a CONNECT's wrong credentials with 401, not 407.
    if (status == 407 || status == 401) {
        // The same status means two things: without a user none were sent, with one they were
        // turned down.
        Finish(MakeErrorCode(route_.user.empty() ? ProxyError::AsksForCredentials
                                                 : ProxyError::CredentialsRefused));
    } else if (status == 0 || (status >= 200 && status < 300)) {
        // Covers a status line that could not be read and a success followed by extra bytes.
        Finish(MakeErrorCode(ProxyError::Malformed));
    } else {
        Finish(MakeErrorCode(ProxyError::Refused));
    }
}

// --- SOCKS5 ---

void ProxyHandshake::Exchange(size_t size, void (ProxyHandshake::*next)(const error_code&)) {
    // The size set here is exactly how much is read, so it must match the reply expected.
    // outgoing_ must be filled beforehand. A failed write ends the handshake here, while a failed
    // read goes to next, which therefore checks its error before looking at incoming_.
    incoming_.assign(size, 0);
    auto self = shared_from_this();
    asio::async_write(
        socket_, asio::buffer(outgoing_), [self, next](const error_code& error, size_t) {
            if (error) {
                self->Finish(ReadFailure(error));
                return;
            }
            asio::async_read(self->socket_, asio::buffer(self->incoming_),
                             [self, next](const error_code& e, size_t) { ((*self).*next)(e); });
        });
}

void ProxyHandshake::SendGreeting() {
    const bool offerCredentials = !route_.user.empty();
    // Version, number of methods, then the single method offered: 5, 1, 2 with a user and 5, 1, 0
    // without.
    outgoing_ = {static_cast<char>(kSocksVersion), 1,
                 static_cast<char>(offerCredentials ? kUserPassword : kNoAuthentication)};
    Exchange(2, &ProxyHandshake::HandleMethodChoice);
}

void ProxyHandshake::HandleMethodChoice(const error_code& error) {
    if (error) return Finish(ReadFailure(error));
    if (incoming_[0] != kSocksVersion) return Finish(MakeErrorCode(ProxyError::Malformed));
    const unsigned char method = incoming_[1];
    // With a user, the one method offered was user and password, so this is a refusal; without
    // one, the proxy would not go on unauthenticated.
    if (method == kNoAcceptableMethod) {
        return Finish(MakeErrorCode(route_.user.empty() ? ProxyError::AsksForCredentials
                                                        : ProxyError::Refused));
    }
    // A proxy that picks user and password when no user is set chose something not offered, and
    // falls through to Malformed. One that picks no authentication is accepted even if credentials
    // were offered.
    if (method == kUserPassword && !route_.user.empty()) return SendCredentials();
    if (method == kNoAuthentication) return SendSocksConnect();
    Finish(MakeErrorCode(ProxyError::Malformed));
}

// User "ab" with password "c" goes out as 1, 2, "ab", 1, "c". Each length has a single byte, so
// both strings must be no longer than 255 bytes when they get here.
void ProxyHandshake::SendCredentials() {
    outgoing_.assign(1, static_cast<char>(kUserPasswordVersion));
    outgoing_ += static_cast<char>(route_.user.size());
    outgoing_ += route_.user;
    outgoing_ += static_cast<char>(route_.password.size());
    outgoing_ += route_.password;
    Exchange(2, &ProxyHandshake::HandleCredentialsAnswer);
}

void ProxyHandshake::HandleCredentialsAnswer(const error_code& error) {
    outgoing_.assign(outgoing_.size(), '\0'); // the password leaves memory with the request
    if (error) return Finish(ReadFailure(error));
    // Zero is the only success; the second byte holds the status.
    if (incoming_[1] != 0) return Finish(MakeErrorCode(ProxyError::CredentialsRefused));
    SendSocksConnect();
}

void ProxyHandshake::SendSocksConnect() {
    outgoing_ = {static_cast<char>(kSocksVersion), static_cast<char>(kConnectCommand), 0};
    // This overload reports a failure instead of throwing, so a host that is not an address
    // literal simply moves on to the name branch.
    error_code notAnAddress;
    const asio::ip::address address = asio::ip::make_address(host_, notAnAddress);
    if (!notAnAddress && address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        outgoing_ += static_cast<char>(kIPv4);
        outgoing_.append(bytes.begin(), bytes.end());
    } else if (!notAnAddress) {
        const auto bytes = address.to_v6().to_bytes();
        outgoing_ += static_cast<char>(kIPv6);
        outgoing_.append(bytes.begin(), bytes.end());
    } else if (host_.size() <= 255) {
        // The name goes to the proxy unresolved. Its length takes one byte, which is where the
        // limit of 255 comes from.
        outgoing_ += static_cast<char>(kDomainName);
        outgoing_ += static_cast<char>(host_.size());
        outgoing_ += host_;
    } else {
        return Finish(MakeErrorCode(ProxyError::Unusable));
    }
    // High byte first: port 443 is sent as 0x01, 0xBB.
    outgoing_ += static_cast<char>(port_ >> 8);
    outgoing_ += static_cast<char>(port_ & 0xFF);
    // Version, reply, reserved, address type and the first byte after it.
    Exchange(5, &ProxyHandshake::HandleSocksReplyHead);
}

void ProxyHandshake::HandleSocksReplyHead(const error_code& error) {
    if (error) return Finish(ReadFailure(error));
    if (incoming_[0] != kSocksVersion) return Finish(MakeErrorCode(ProxyError::Malformed));
    // Checked before the address type, since a refusal ends the handshake and the remainder of its
    // reply is not needed.
    if (incoming_[1] != 0) {
        LOG(error) << "SOCKS proxy answered with reply " << static_cast<int>(incoming_[1]);
        return Finish(MakeErrorCode(ProxyError::Refused));
    }
    // The bound address the proxy reports is read and dropped; the port
    // follows it.
    size_t rest = 0;
    // One byte of the address field is already in, and two port bytes follow it. IPv4 leaves 3 + 2
    // = 5 and IPv6 15 + 2 = 17. For a name that byte is its length, so a name of 10 leaves 12.
    // Reading exactly this much matters: a byte too many would be taken from the tunnel, a byte
    // too few would be left in front of it.
    switch (incoming_[3]) {
    case kIPv4: rest = 4 - 1 + 2; break;
    case kIPv6: rest = 16 - 1 + 2; break;
    case kDomainName: rest = incoming_[4] + 2u; break;
    default: return Finish(MakeErrorCode(ProxyError::Malformed));
    }
    // This overwrites the reply head, so the length in incoming_[4] has to be used before it.
    incoming_.assign(rest, 0);
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(incoming_),
                     [self](const error_code& e, size_t) { self->HandleSocksReplyRest(e); });
}

// With no error the whole reply has been consumed and the next byte on the socket is the target's.
void ProxyHandshake::HandleSocksReplyRest(const error_code& error) { Finish(ReadFailure(error)); }

} // namespace tesra
