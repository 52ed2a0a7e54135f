#pragma once

#include "files/handlers/StorageHandler.h"
#include "transfer/FileHandle.h"

namespace tesra {

// The size of one part of a transfer: 4 MiB of plain file content.
constexpr size_t kPartSize = 4194304;

// Sends a file of its own as raw-byte frames of up to 4 MiB, then the
// end-of-stream frame, with one frame in flight at a time. Streamed
// downloads and thumbnails are served this way.
class FileStreamHandler : public StorageHandler {
public:
    using StorageHandler::StorageHandler;

protected:
    // Starts sending a file the handler opened beneath its root
    // (FailedToOpenFileForRead when it is not an open regular file).
    void StreamFile(FileDescriptor file);

    void OnChunkWritten(const boost::system::error_code& error) override;
    void OnEndWritten(const boost::system::error_code& error) override;

private:
    FileHandle file_;
};

} // namespace tesra
