/*
 * Hands SIGTERM and SIGINT from a signal handler to a pipe made on the first call.
 */
#include "platform/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tesra {

namespace {

int gWriteEnd = -1;

void OnStopSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a stop: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t ignored = ::write(gWriteEnd, &byte, 1);
    errno = saved;
}

int MakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // Set before the handler is installed, which writes to it.
    gWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return ends[0];
}

} // namespace

int WatchStopSignals() {
    // Runs once, so a failure stays -1 for good.
    static const int readEnd = MakePipe();
    return readEnd;
}

} // namespace tesra
