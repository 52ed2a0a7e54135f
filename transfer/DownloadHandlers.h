#pragma once

#include "transfer/FileStreamHandler.h"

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
    void OnPartWritten(const boost::system::error_code& error);
    // The requested path resolved beneath the root, for a status or the
    // closing record.
    StatusCode ResolvePart(std::string& resolved);

    std::string part_;
};

// "CancelDownload": closes a chunked download early.
class HandlerDownloadCancel : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
