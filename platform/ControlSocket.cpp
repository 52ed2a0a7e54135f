/*
 * Carries one-line commands and their replies over a Unix stream socket. On the server side a
 * single thread polls the listener together with a wake pipe and serves one connection at a time,
 * so a slow answer holds up the next caller. The client sends its line, shuts its sending half and
 * reads until the server closes the connection, which is what marks the end of a reply.
 */
#include "platform/ControlSocket.h"

#include "platform/Logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace tesra {

namespace {

// A command is one short line; a reply (the share list, the activity) may
// be long, but not without end.
constexpr size_t kMostCommandBytes = 4096;
constexpr size_t kMostReplyBytes = 16 * 1024 * 1024;
// A caller that sends nothing is not waited for long; the program's answer
// may take a while (revoking many shares).
constexpr int kCommandWaitMs = 2000;
constexpr int kReplyWaitMs = 60000;

// False when the path and its terminating NUL do not fit: sun_path has 108 bytes on Linux, so 107
// characters is the longest path.
bool AddressOf(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads until the peer stops sending, a newline, `most` bytes or `waitMs`
// of silence; false on a failure or silence.
bool ReadText(int fd, std::string& text, size_t most, int waitMs, bool untilNewline) {
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) return false;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<size_t>(got));
        // Going past `most` fails the read instead of cutting the text; exactly `most` bytes still
        // pass.
        if (text.size() > most) return false;
        if (untilNewline && text.find('\n') != std::string::npos) return true;
    }
}

bool SendText(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return, where SIGPIPE would by default
        // end the process. A send may take only part of the text, hence the loop.
        const ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += static_cast<size_t>(wrote);
    }
    return true;
}

bool SameUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

} // namespace

bool ControlServer::Listen(const std::string& path, Answer answer) {
    sockaddr_un address;
    if (!AddressOf(path, address)) return false;
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int wake[2];
    if (!listener.IsValid() || ::pipe2(wake, O_CLOEXEC) != 0) return false;
    wakeRead_.Reset(wake[0]);
    wakeWrite_.Reset(wake[1]);
    // Only a socket is replaced: the caller holds the instance lock, so one
    // there was left by a program that is gone.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        ::unlink(path.c_str());
    }
    // The mode is set between bind and listen: nobody can connect before listen, so the mode bind
    // left is never in effect for a caller.
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.Get(), 8) != 0) {
        LOG(error) << "Cannot listen for commands at " << path << ": " << std::strerror(errno);
        return false;
    }
    // The members are set before the thread starts, because Serve reads them without a lock.
    path_ = path;
    answer_ = std::move(answer);
    listener_ = std::move(listener);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void ControlServer::Stop() {
    // True after a failed Listen or an earlier Stop, so the destructor may call Stop again.
    if (!thread_.joinable()) return;
    const char wake = 0;
    if (::write(wakeWrite_.Get(), &wake, 1) != 1) {
        LOG(error) << "Cannot stop the command door";
    }
    // The join waits for an answer in progress. The listener is closed only afterwards, since
    // Serve still polls it until then.
    thread_.join();
    ::unlink(path_.c_str());
    listener_.Reset();
}

void ControlServer::Serve() {
    for (;;) {
        pollfd ready[2] = {{listener_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
        // The wake byte is never read; its arrival alone ends the loop. After an interrupted poll
        // both revents are still zero, so the loop polls again.
        if (ready[1].revents != 0) return;
        if ((ready[0].revents & POLLIN) == 0) continue;
        FileDescriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.IsValid()) AnswerOne(connection.Get());
    }
}

void ControlServer::AnswerOne(int connection) {
    if (!SameUser(connection)) {
        LOG(warning) << "A command from another user was refused";
        return;
    }
    std::string command;
    // Returning without a reply closes the connection, which the client reports as Refused.
    if (!ReadText(connection, command, kMostCommandBytes, kCommandWaitMs, true)) return;
    const size_t end = command.find('\n');
    // Whatever follows the first newline is dropped; a caller that closes without one has its
    // whole text taken as the command.
    if (end != std::string::npos) command.resize(end);
    SendText(connection, answer_(command));
}

ControlOutcome SendControlCommand(const std::string& path, const std::string& command,
                                  std::string& reply) {
    sockaddr_un address;
    if (!AddressOf(path, address)) return ControlOutcome::NotRunning;
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid() ||
        ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // EACCES means that permissions keep this user from the socket; other failures count as
        // nobody listening.
        return errno == EACCES ? ControlOutcome::Refused : ControlOutcome::NotRunning;
    }
    if (!SendText(socket.Get(), command + "\n")) return ControlOutcome::Refused;
    ::shutdown(socket.Get(), SHUT_WR);
    reply.clear();
    if (!ReadText(socket.Get(), reply, kMostReplyBytes, kReplyWaitMs, false) || reply.empty()) {
        return ControlOutcome::Refused;
    }
    return ControlOutcome::Answered;
}

} // namespace tesra
