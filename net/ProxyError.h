#pragma once

#include <boost/system/error_code.hpp>

namespace tesra {

// How a proxy can fail a connection, each with the line the log and the
// status show.
enum class ProxyError {
    AsksForCredentials = 1,
    CredentialsRefused,
    Refused,
    Stalled,
    Closed,
    Malformed,
    Unusable,
};

const boost::system::error_category& ProxyErrorCategory();
boost::system::error_code MakeErrorCode(ProxyError error);

} // namespace tesra
