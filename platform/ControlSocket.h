#pragma once

#include "platform/FileDescriptor.h"

#include <functional>
#include <string>
#include <thread>

namespace tesra {

// The running program's door for commands of its own user: a Unix socket
// in the user's runtime folder, mode 0600, that answers each caller one
// line with one reply. A caller running as another user is turned away by
// its uid as the kernel reports it, whatever the socket's mode.
class ControlServer {
public:
    using Answer = std::function<std::string(const std::string& command)>;

    ControlServer() = default;
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens at `path` (a socket left there by a killed program is
    // replaced) and answers on a thread of its own; false when it cannot.
    bool Listen(const std::string& path, Answer answer);
    // Stops answering and removes the socket.
    void Stop();

private:
    void Serve();
    void AnswerOne(int connection);

    std::string path_;
    Answer answer_;
    FileDescriptor listener_;
    FileDescriptor wakeRead_;
    FileDescriptor wakeWrite_;
    std::thread thread_;
};

// What became of a command sent to the running program.
enum class ControlOutcome {
    Answered,   // `reply` holds its answer
    NotRunning, // nothing listens at the path
    Refused,    // it listens but did not answer this user
};

// Sends `command` to the program listening at `path` and waits for its reply.
ControlOutcome SendControlCommand(const std::string& path, const std::string& command,
                                  std::string& reply);

} // namespace tesra
