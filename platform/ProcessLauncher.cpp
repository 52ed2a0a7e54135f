#include "platform/ProcessLauncher.h"

#include "platform/PathText.h"

#include <spawn.h>
#include <sys/stat.h>

extern char** environ;

namespace tesra {

bool LaunchDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    struct stat status {};
    if (!IsValidPathText(executable) || ::stat(executable.c_str(), &status) != 0 ||
        ::chmod(executable.c_str(), status.st_mode | S_IXUSR) != 0) {
        return false;
    }
    std::vector<std::string> words = {executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Standard input, output and error only: the links' sockets, the log
    // file and every other descriptor stay with this process.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const bool started =
        ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return started;
}

bool LaunchDetachedFromDescriptor(int executable, const std::vector<std::string>& arguments) {
    constexpr int kSlot = 3;
    const std::string path = "/proc/self/fd/" + std::to_string(kSlot);
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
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
