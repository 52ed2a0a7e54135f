#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tesra::test {

// An address where a connection never completes: a listener on [::1]
// that never accepts, its queue filled first, so that the kernel drops
// every further connection request unanswered (no refusal either).
class SilentAddress {
public:
    SilentAddress() {
        listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0) {
            return;
        }
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin6_port);
        // Connections complete until the queue is full; then one hangs.
        for (int attempt = 0; attempt < 8 && !silent_; ++attempt)
            silent_ = !ConnectsSoon();
    }
    ~SilentAddress() {
        for (const int socket : fillers_)
            ::close(socket);
        ::close(listener_);
    }
    SilentAddress(const SilentAddress&) = delete;
    SilentAddress& operator=(const SilentAddress&) = delete;

    // Whether a connection attempt was seen to hang: the address works.
    bool IsSilent() const { return silent_; }
    uint16_t Port() const { return port_; }

    // A new attempt still hangs after `waitMs`.
    bool StillSilent(int waitMs = 300) { return !ConnectsSoon(waitMs); }

private:
    bool ConnectsSoon(int waitMs = 300) {
        const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fillers_.push_back(socket);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port_);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        pollfd ready{socket, POLLOUT, 0};
        return ::poll(&ready, 1, waitMs) == 1;
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    bool silent_ = false;
    std::vector<int> fillers_;
};

} // namespace tesra::test
