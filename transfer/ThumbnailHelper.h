#pragma once

#include "link/StatusCode.h"
#include "platform/HelperProcess.h"
#include "thumbnailer/ThumbnailProtocol.h"

#include <mutex>
#include <string>
#include <vector>

namespace tesra {

// The program's side of the thumbnail helper: decoding happens there, in a
// confined process per request, never in this process. The helper is
// started at the first request and again whenever it has gone.
class ThumbnailHelper {
public:
    // The one helper of this process.
    static ThumbnailHelper& Shared();

    // Where the helper program is looked for: beside this program, then
    // where the package installs it.
    static std::string DefaultProgram();
    // For tests and tools built away from the program.
    static void SetProgram(const std::string& program);

    // The JPEG thumbnail of the file open as `source`, fitting the box (a
    // side of 0 or less means the default). A decoder that fails, crashes
    // or overruns its limits gives Unsupported.
    StatusCode Make(int source, int maxWidth, int maxHeight, std::vector<unsigned char>& jpeg);

    // The helper's process, or -1 when none runs.
    pid_t PidForTesting();

private:
    // One request and its whole reply; false when the reply was cut short.
    bool Ask(int source, const ThumbnailRequest& request, std::string& reply);
    bool Send(int source, int reply, ThumbnailRequest request);
    bool HelperHasEnded();

    std::mutex mutex_;
    HelperProcess process_;
};

} // namespace tesra
