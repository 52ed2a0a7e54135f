#include "thumbnailer/RequestServer.h"

#include "thumbnailer/Confinement.h"
#include "thumbnailer/ThumbnailDecoder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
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

[[noreturn]] void Decode(const Received& received, DecoderConfinement& confinement) {
    ::alarm(kDecoderSeconds);
    if (!confinement.Enter(received.source)) ::_exit(2);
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

// A decoder forked ahead of its request: it makes its confinement ready,
// takes the next request from the socket, tells the server so through
// `taken` and decodes it. It never outlives the server.
[[noreturn]] void DecodeNextRequest(int socket, int taken, pid_t server) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) ::_exit(0);
    DecoderConfinement confinement;
    if (!confinement.Prepare()) ::_exit(2);
    Received received;
    while (Receive(socket, received) && received.source < 0) {
    }
    const char byte = 1;
    const bool told = received.source >= 0 && WriteAll(taken, &byte, 1);
    ::close(taken);
    ::close(socket);
    if (!told) ::_exit(0);
    Decode(received, confinement);
}

// True once the waiting decoder has taken a request; false when it ended
// without one (the program has gone).
bool WaitUntilTaken(int taken) {
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(taken, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

} // namespace

void ServeThumbnailRequests(int socket) {
    // Decoders are never waited for: the system reaps them.
    std::signal(SIGCHLD, SIG_IGN);
    const pid_t server = ::getpid();
    // One decoder always waits for the next request, so that forking and
    // preparing its confinement are not part of answering it.
    for (;;) {
        int taken[2];
        if (::pipe2(taken, O_CLOEXEC) != 0) return;
        const pid_t decoder = ::fork();
        if (decoder == 0) {
            ::close(taken[0]);
            DecodeNextRequest(socket, taken[1], server);
        }
        ::close(taken[1]);
        const bool took = decoder > 0 && WaitUntilTaken(taken[0]);
        ::close(taken[0]);
        if (!took) return;
    }
}

} // namespace tesra
