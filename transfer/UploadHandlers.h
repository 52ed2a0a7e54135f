#pragma once

#include "files/handlers/StorageHandler.h"
#include "transfer/FileHandle.h"
#include "transfer/FrameReceiver.h"

namespace tesra {

// "Upload": the raw-byte frames that follow are written to a temporary file,
// which is moved into place whole once the end frame has come. Nothing is
// answered on success. A file whose writing failed is never moved in.
class HandlerUpload : public FrameReceiver {
public:
    using FrameReceiver::FrameReceiver;
    ~HandlerUpload() override;
    void Start() override;

protected:
    void OnPayload(std::string& payload) override;
    void OnFinished() override;

private:
    std::string temporary_;
    std::string target_;
    FileHandle file_;
    bool appendFailed_ = false;
    bool placed_ = false;
};

// "StartUpload": opens the temporary file of a chunked upload.
class HandlerUploadStart : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "UploadPart": the frames that follow hold one enciphered part, which is
// deciphered and appended to the temporary file.
class HandlerUploadPart : public FrameReceiver {
public:
    using FrameReceiver::FrameReceiver;
    void Start() override;

protected:
    void OnPayload(std::string& payload) override;
    void OnFinished() override;

private:
    std::string key_;
    std::string part_;
    bool tooLarge_ = false;
};

// "FinishUpload": closes the temporary file, moves it into place and
// answers with the stored file's metadata.
class HandlerUploadFinish : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "CancelUpload": closes and deletes the temporary file.
class HandlerUploadCancel : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
