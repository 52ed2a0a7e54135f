#include "thumbnailer/RequestServer.h"

#include "thumbnailer/Confinement.h"
#include "thumbnailer/ThumbnailDecoder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace tesra {

namespace {

// A decoder that has not answered by then is stopped by its own alarm.
constexpr unsigned kDecoderSeconds = 15;

struct Received {
    ThumbnailRequest request;
    int source = -1;
    int reply = -1;
};

// One request: false once the program has gone.
bool Receive(int socket, Received& received) {
    iovec data{&received.request, sizeof received.request};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
        return true;
    }
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    int fds[2] = {-1, -1};
    std::memcpy(fds, CMSG_DATA(header), std::min<size_t>(count, 2) * sizeof(int));
    if (count == 2 && n == static_cast<ssize_t>(sizeof received.request)) {
        received.source = fds[0];
        received.reply = fds[1];
    } else {
        for (size_t i = 0; i < std::min<size_t>(count, 2); ++i)
            ::close(fds[i]);
    }
    return true;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void Decode(const Received& received) {
    ::alarm(kDecoderSeconds);
    if (!EnterConfinement(received.source)) ::_exit(2);
    if ((received.request.flags & kThumbnailCrashForTesting) != 0) std::abort();
    std::vector<unsigned char> jpeg;
    const ThumbnailOutcome outcome = DecodeThumbnail(
        ConfinedSourcePath(), received.request.maxWidth, received.request.maxHeight, jpeg);
    const uint64_t length = jpeg.size();
    const bool sent = WriteAll(received.reply, &outcome, 1) &&
                      WriteAll(received.reply, &length, sizeof length) &&
                      WriteAll(received.reply, jpeg.data(), jpeg.size());
    // The program reads until the pipe ends: end it now rather than after
    // this process's memory has been torn down.
    ::close(received.reply);
    ::_exit(sent ? 0 : 1);
}

} // namespace

void ServeThumbnailRequests(int socket) {
    // Decoders are never waited for: the system reaps them.
    std::signal(SIGCHLD, SIG_IGN);
    Received received;
    while (Receive(socket, received)) {
        if (received.source < 0) continue;
        const pid_t decoder = ::fork();
        if (decoder == 0) {
            ::close(socket);
            Decode(received);
        }
        ::close(received.source);
        ::close(received.reply);
        received = Received{};
    }
}

} // namespace tesra
