#include "platform/ProcessLauncher.h"

#include <spawn.h>

extern char** environ;

namespace tesra {

bool LaunchDetachedFromDescriptor(int executable, const std::vector<std::string>& arguments) {
    constexpr int kSlot = 3;
    const std::string path = "/proc/self/fd/" + std::to_string(kSlot);
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Standard input, output and error and the program itself only: the
    // links' sockets, the log file and every other descriptor stay here.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, executable, kSlot);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kSlot + 1);
    pid_t pid = -1;
    const bool started =
        ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return started;
}

} // namespace tesra
