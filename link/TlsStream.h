#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>

namespace tesra {

// The TLS stream of one relay connection, shared by the link and the
// handler serving its current request.
using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
using TlsStreamPtr = std::shared_ptr<TlsStream>;

} // namespace tesra
