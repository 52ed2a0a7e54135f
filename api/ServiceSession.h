#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tesra {

// No connection came about: the failure's text, and whether a proxy was
// in the way (its failure, or one it reported).
class ServiceDialFailure : public Poco::Net::NetException {
public:
    ServiceDialFailure(const std::string& text, bool throughProxy)
        : Poco::Net::NetException(text), throughProxy_(throughProxy) {}
    bool ThroughProxy() const { return throughProxy_; }

private:
    bool throughProxy_;
};

// An HTTP session over TLS with `host`: connected as the program's proxy choice
// says (straight with fast fallback, or through the proxy's tunnel), TLS
// end to end with the host's own certificate and name checked, never the
// proxy's. The session is connected already: requests on it must carry
// their Host header. Throws ServiceDialFailure when no connection comes
// about, and the TLS exceptions of the handshake.
std::shared_ptr<Poco::Net::HTTPClientSession>
OpenServiceSession(const std::string& host, uint16_t port, const Poco::Timespan& timeout);

} // namespace tesra
