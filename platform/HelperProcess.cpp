/*
 * Runs one helper program at a time and holds this process's end of the socket pair that links the
 * two. Starting first stops any earlier helper; the process id and socket are stored only after
 * the spawn succeeds, so a failed start leaves the object idle. Ending, whether noticed or forced,
 * reaps the child and clears both.
 */
#include "platform/HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesra {

namespace {

// The pointers lead into the strings of `words`, which must outlive the spawn call and stay
// unchanged until then.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Spawn actions: the socket in its slot, /dev/null for the standard streams,
// and everything above the slot closed.
class SpawnActions {
public:
    // The child performs these in the order added. The copy in the slot loses the close-on-exec
    // flag the socket pair was made with, so it survives into the helper. The slot has to be above
    // 2, or it would replace a standard stream.
    SpawnActions(int socket, int slot) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions_, socket, slot);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, slot + 1);
    }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

bool HelperProcess::Start(const std::string& program, int socketSlot,
                          const std::vector<std::string>& environment) {
    Stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    FileDescriptor ours(ends[0]);
    // Closed here on return, so that once the helper has ended, reading our end reports it.
    FileDescriptor theirs(ends[1]);
    std::vector<std::string> words = {program};
    std::vector<std::string> variables = environment;
    const SpawnActions actions(theirs.Get(), socketSlot);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, Pointers(words).data(),
                      Pointers(variables).data()) != 0) {
        return false;
    }
    pid_ = pid;
    socket_ = std::move(ours);
    return true;
}

bool HelperProcess::HasEnded(int graceMilliseconds) {
    if (pid_ <= 0) return true;
    // Polls about every 10 ms: a grace of 20 checks at 0, 10 and 20, a grace of 0 just once.
    for (int waited = 0;; waited += 10) {
        const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
        // ECHILD means there is no such child left to wait for. Forgetting the id keeps Stop from
        // signalling an unrelated process that was given the same number.
        if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
            pid_ = -1;
            socket_.Reset();
            return true;
        }
        if (waited >= graceMilliseconds) return false;
        ::usleep(10 * 1000);
    }
}

void HelperProcess::Stop() {
    socket_.Reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

} // namespace tesra
