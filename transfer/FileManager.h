#pragma once

#include "link/StatusCode.h"
#include "transfer/FileHandle.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tesra {

// The files held open between the requests of chunked transfers: one
// registry of files being read, one of files being written, each keyed by
// the text the transfer's requests name it with. At most 64 transfers are
// open at once (TooManyRequests beyond), of which the shares' visitors hold
// at most half and one share at most a quarter; one that no request has
// touched for 10 minutes is closed, and what it left behind is removed.
class FileManager {
public:
    FileManager() = delete;

    // Opens the file for a transfer known as `path`: by that path, or, when
    // `open` is given, the file it opens (beneath a root), called only once
    // the transfer may start. `scope` names the budget it counts in: the
    // share it comes through, or the owner's share that one was made
    // through (empty for the owner).
    using Opener = std::function<FileDescriptor()>;
    static StatusCode OpenFileForRead(const std::string& path, const Opener& open = {},
                                      const std::string& scope = std::string());
    // `onExpiry` runs when an idle upload is closed, while its file is
    // still held: it removes the temporary file.
    static StatusCode OpenFileForWrite(const std::string& path, const Opener& open = {},
                                       std::function<void()> onExpiry = {},
                                       const std::string& scope = std::string());
    static StatusCode ReadFromFile(const std::string& path, size_t count, std::string& data);
    // The same into `buffer`, which has room for `count`; `got` is how much
    // came (0 at the end of the file).
    static StatusCode ReadFromFile(const std::string& path, char* buffer, size_t count,
                                   size_t& got);
    static StatusCode WriteToFile(const std::string& path, const std::string& data);
    static StatusCode WriteToFile(const std::string& path, const char* data, size_t size);
    static StatusCode CloseFileForRead(const std::string& path);
    static StatusCode CloseFileForWrite(const std::string& path);
    static StatusCode FindFileForRead(const std::string& path, std::shared_ptr<FileHandle>& handle);
    // How many transfers are open now.
    static size_t OpenTransfers();
    // Closes the transfers idle past the limit (every other call does too).
    static void CloseIdleTransfers();
    // A seam for the tests: a smaller bound and a shorter idle time.
    static void SetLimitsForTesting(size_t maxOpenTransfers, std::chrono::milliseconds idle);
    static StatusCode FindFileForWrite(const std::string& path,
                                       std::shared_ptr<FileHandle>& handle);
};

} // namespace tesra
