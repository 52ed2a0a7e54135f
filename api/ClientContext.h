#pragma once

#include <Poco/Net/Context.h>

namespace tesra {

// The one TLS client context every HTTPS exchange shares: the service's
// certificate chain verified against the default trusted roots (depth 9)
// and its name checked against the host, TLS 1.2 or newer, the program's
// cipher list. Created on first use.
Poco::Net::Context::Ptr SharedClientContext();

} // namespace tesra
