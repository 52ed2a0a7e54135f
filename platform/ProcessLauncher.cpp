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
    pid_t pid = -1;
    return ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

} // namespace tesra
