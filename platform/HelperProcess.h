#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tesra {

// A helper program of ours, started with one end of a local packet socket
// as descriptor `socketSlot`, the standard streams on /dev/null (a helper
// may write nothing anywhere), and
// no other descriptor of this process. Its environment is exactly the one
// given. The helper is killed and reaped when this goes.
class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess() { Stop(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Start(const std::string& program, int socketSlot,
               const std::vector<std::string>& environment);
    void Stop();

    bool IsStarted() const { return socket_.IsValid(); }
    // True (and reaped) once the helper has ended; it waits up to `grace`
    // milliseconds for one that is ending.
    bool HasEnded(int graceMilliseconds);
    // This process's end of the socket.
    int Socket() const { return socket_.Get(); }
    pid_t Pid() const { return pid_; }

private:
    FileDescriptor socket_;
    pid_t pid_ = -1;
};

} // namespace tesra
