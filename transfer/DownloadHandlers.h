#pragma once

#include "transfer/FileStreamHandler.h"
#include "transfer/PartSealer.h"

#include <memory>

namespace tesra {

// "Download": the whole file as raw-byte frames and the end frame, with no
// JSON on success.
class HandlerDownload : public FileStreamHandler {
public:
    using FileStreamHandler::FileStreamHandler;
    void Start() override;
};

// "StartDownload": opens the file for a chunked download and answers with
// its metadata.
class HandlerDownloadStart : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "DownloadPart": the next 4 MiB enciphered: a part record, then one frame
// holding the part; "EndOfFile" (and the file closed) once none is left.
class HandlerDownloadPart : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;

protected:
    void OnFirstWriteDone(const boost::system::error_code& error) override;

private:
    void FinishAtEndOfFile(const std::string& transfer);
    void SendSealed();
    void OnSliceWritten(const boost::system::error_code& error);
    // The requested path resolved beneath the root, for a status or the
    // closing record.
    StatusCode ResolvePart(std::string& resolved);

    std::string part_;
    // Declared after the buffer it seals, so that it is gone first.
    std::unique_ptr<PartSealer> sealer_;
    size_t sent_ = 0; // bytes of the part's frame handed to the link
};

// "CancelDownload": closes a chunked download early.
class HandlerDownloadCancel : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
