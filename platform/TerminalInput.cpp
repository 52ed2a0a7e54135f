#include "platform/TerminalInput.h"

#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace tesra {

namespace {

constexpr size_t kLineLimit = 4096;
const int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's settings while echo is off, for the signal handler.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoOff = 0;

void RestoreAndRaise(int signal) {
    if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives, with the terminal given back on every
// way out, an interruption included.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
        struct termios quiet = gSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        for (size_t i = 0; i < std::size(kInterruptions); ++i) {
            struct sigaction action {};
            action.sa_handler = RestoreAndRaise;
            ::sigaction(kInterruptions[i], &action, &previous_[i]);
        }
        gEchoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
        gEchoOff = 0;
        for (size_t i = 0; i < std::size(kInterruptions); ++i) {
            ::sigaction(kInterruptions[i], &previous_[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction previous_[std::size(kInterruptions)]{};
};

// Byte by byte, so that nothing after the line is taken from the input.
bool ReadLineFromInput(std::string& line) {
    line.clear();
    char byte = 0;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0) return false;
        if (count == 0) return !line.empty();
        if (byte == '\n') break;
        if (line.size() == kLineLimit) return false;
        line += byte;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

} // namespace

bool IsTerminalInput() { return ::isatty(STDIN_FILENO) == 1; }

bool ReadInputLine(const std::string& prompt, bool secret, std::string& line) {
    if (!IsTerminalInput()) return ReadLineFromInput(line);
    // Echo goes off before the prompt shows: nothing typed after it is seen.
    std::optional<EchoOff> quiet;
    if (secret) quiet.emplace();
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    return ReadLineFromInput(line);
}

} // namespace tesra
