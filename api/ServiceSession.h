#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timespan.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tesra {

// An HTTP session over TLS with `host`: connected as the program's proxy choice
// says (straight with fast fallback, or through the proxy's tunnel), TLS
// end to end with the host's own certificate and name checked, never the
// proxy's. The session is connected already: requests on it must carry
// their Host header. Throws Poco::Net::NetException with the failure's
// text when no connection comes about, and the TLS exceptions of the
// handshake.
std::shared_ptr<Poco::Net::HTTPClientSession>
OpenServiceSession(const std::string& host, uint16_t port, const Poco::Timespan& timeout);

} // namespace tesra
