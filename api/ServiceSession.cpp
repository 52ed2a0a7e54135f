#include "api/ServiceSession.h"

#include "api/ClientContext.h"
#include "net/Dialer.h"
#include "net/ProxyChoice.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>

namespace tesra {

namespace {

// A stream socket made of a connected descriptor, which it then owns.
class AdoptedSocket : public Poco::Net::StreamSocket {
public:
    // The library's sockets share their implementation by reference count
    // and free it with the last of them.
    explicit AdoptedSocket(int descriptor)
        : StreamSocket(new Poco::Net::StreamSocketImpl(descriptor)) {}
};

} // namespace

std::shared_ptr<Poco::Net::HTTPClientSession>
OpenServiceSession(const std::string& host, uint16_t port, const Poco::Timespan& timeout) {
    ProxyRoute route;
    std::string failure;
    if (!CurrentProxyChoice().RouteTo(host, route, failure)) {
        throw ServiceDialFailure(failure, true);
    }
    const int descriptor = DialAndWait(host, port, route, failure);
    if (descriptor < 0) throw ServiceDialFailure(failure, !route.IsDirect());
    AdoptedSocket plain(descriptor);
    plain.setReceiveTimeout(timeout);
    plain.setSendTimeout(timeout);
    const Poco::Net::SecureStreamSocket secure =
        Poco::Net::SecureStreamSocket::attach(plain, host, SharedClientContext());
    auto session = std::make_shared<Poco::Net::HTTPClientSession>(secure);
    session->setTimeout(timeout);
    return session;
}

} // namespace tesra
