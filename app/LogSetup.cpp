#include "app/LogSetup.h"

#include "app/Config.h"
#include "app/LocalPaths.h"
#include "files/FolderOperations.h"
#include "files/StoragePath.h"
#include "platform/Hashing.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <sys/stat.h>

namespace tesra {

namespace {

// What a log file's name adds to its stem: "_", the version, "_", the date
// and time, ".txt".
constexpr size_t kNameSuffixLength = 48;
// The longest name a folder takes.
constexpr size_t kNameMax = 255;

} // namespace

std::string LogFileStem(const std::string& email) {
    std::string stem = GetApplicationName();
    if (email.empty()) return stem;
    // Characters that would make a folder, a name pattern or a broken line
    // of the address are replaced.
    std::string shown;
    for (const char c : email) {
        const auto byte = static_cast<unsigned char>(c);
        shown += (c == '/' || c == '%' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    // A long address keeps its start and a digest of the whole, so that the
    // name stays within the folder's limit and still tells accounts apart.
    const size_t room = kNameMax - kNameSuffixLength - stem.size() - 1;
    if (shown.size() > room) {
        const std::string digest = Sha256Hex(email).substr(0, 16);
        shown = shown.substr(0, room - digest.size() - 1) + "~" + digest;
    }
    return stem + "_" + shown;
}

void SetupLogs(const std::function<void(const std::string&)>& showError) {
    const std::string folder = GetLogsFolder();
    Config::SetLogDir(folder);
    if (EnsureFolder(folder) != StatusCode::OK && showError) {
        showError("Couldn't create log directory: " + folder);
    }
    ::chmod(folder.c_str(), 0700);
    Config::SetLogFilePattern(JoinPath(folder, LogFileStem(Config::GetEmail())));
    InitLogging(Config::GetLogFilePattern());
}

} // namespace tesra
