/*
 * Adds the kernel's own two counters for a TCP socket.
 */
#include "platform/SocketProgress.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tesra {

std::optional<uint64_t> BytesMoved(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // A kernel with a shorter tcp_info leaves the later counters unfilled, so the size it returns
    // is checked too.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return std::nullopt;
    }
    return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

} // namespace tesra
