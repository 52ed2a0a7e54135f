#include "transfer/UploadHandlers.h"

#include "app/Logging.h"
#include "files/GuardedOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/UploadTarget.h"

namespace tesra {

namespace {

// The largest enciphered part kept in memory.
constexpr size_t kMaxPartSize = 64u * 1024 * 1024;

// Whether a chunked upload's temporary file lost a part to a failed write
// (a full disk, say): it is then incomplete and must never be placed.
bool LostAPart(const std::string& temporary) {
    std::shared_ptr<FileHandle> handle;
    return FileManager::FindFileForWrite(temporary, handle) == StatusCode::OK &&
           handle->HasFailedWrite();
}

} // namespace

HandlerUpload::~HandlerUpload() {
    // A stream that broke off leaves no partial file behind.
    if (!placed_ && !temporary_.empty()) {
        file_.Close();
        RemoveUploadFile(Context(), temporary_);
    }
}

void HandlerUpload::Start() {
    target_ = JoinPath(GetRoot(), GetRequestPath());
    const StatusCode status = PrepareUploadTarget(GetRoot(), target_);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    FileDescriptor file;
    if (OpenUploadFile(Context(), temporary, file) != StatusCode::OK ||
        !file_.OpenForWrite(temporary, std::move(file))) {
        WriteStatus(StatusCode::FailedToOpenFileForWrite);
        return;
    }
    temporary_ = temporary;
    ReadNextFrame();
}

void HandlerUpload::OnPayload(const std::string& payload) {
    // The rest of the stream is still read, so that the link stays in step.
    if (!appendFailed_ && !file_.Write(payload)) {
        LOG(error) << "Failed to append to " << temporary_;
        appendFailed_ = true;
    }
}

void HandlerUpload::OnFinished() {
    file_.Close();
    if (appendFailed_) {
        WriteStatus(StatusCode::FailedToWriteToFile);
        return;
    }
    const StatusCode status =
        PlaceReceivedFile(Context(), temporary_, target_, Document().GetBool("overwrite"));
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    placed_ = true;
    Complete();
}

void HandlerUploadStart::Start() {
    const std::string target = JoinPath(GetRoot(), GetRequestPath());
    StatusCode status = PrepareUploadTarget(GetRoot(), target);
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    FileDescriptor file;
    if (status == StatusCode::OK) status = OpenUploadFile(Context(), temporary, file);
    if (status == StatusCode::OK)
        status = FileManager::OpenFileForWrite(temporary, std::move(file));
    WriteStatus(status);
}

void HandlerUploadPart::Start() {
    key_ = Context().fileKey;
    if (!IsUsableFileKey(key_)) {
        WriteStatus(StatusCode::InvalidEncryptionKey);
        return;
    }
    ReadNextFrame();
}

void HandlerUploadPart::OnPayload(const std::string& payload) {
    if (tooLarge_ || part_.size() + payload.size() > kMaxPartSize) {
        tooLarge_ = true;
        part_.clear();
        return;
    }
    part_ += payload;
}

void HandlerUploadPart::OnFinished() {
    if (tooLarge_) {
        WriteStatus(StatusCode::InvalidFileSize);
        return;
    }
    std::string plain;
    if (!DecryptPart(key_, part_, plain)) {
        WriteStatus(StatusCode::FailedToDecrypt);
        return;
    }
    part_.clear();
    WriteStatus(FileManager::WriteToFile(UploadTemporaryFile(Context(), GetRequestPath()), plain));
}

void HandlerUploadFinish::Start() {
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    if (LostAPart(temporary)) {
        FileManager::CloseFileForWrite(temporary);
        RemoveUploadFile(Context(), temporary);
        WriteStatus(StatusCode::FailedToWriteToFile);
        return;
    }
    StatusCode status = FileManager::CloseFileForWrite(temporary);
    std::string target = JoinPath(GetRoot(), GetRequestPath());
    if (status == StatusCode::OK) {
        status = PlaceReceivedFile(Context(), temporary, target, Document().GetBool("overwrite"));
        if (status != StatusCode::OK) RemoveUploadFile(Context(), temporary);
    }
    ObjectInfo info;
    if (status == StatusCode::OK) status = DescribeInRoot(StorageRoot(GetRoot()), target, info);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteMessage(info.ToJsonString());
}

void HandlerUploadCancel::Start() {
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    const StatusCode status = FileManager::CloseFileForWrite(temporary);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteStatus(RemoveUploadFile(Context(), temporary));
}

} // namespace tesra
