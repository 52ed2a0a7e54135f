#include "transfer/UploadHandlers.h"

#include "files/GuardedOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Logging.h"
#include "transfer/DecipherFailures.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/SpareFrame.h"
#include "transfer/UploadTarget.h"

namespace tesra {

namespace {

// The largest enciphered part kept in memory.
constexpr size_t kMaxPartSize = 64u * 1024 * 1024;

} // namespace

HandlerUpload::~HandlerUpload() {
    // A stream that broke off leaves no partial file behind.
    // Removed while still held, so that it is this upload's file that goes.
    if (!placed_ && !temporary_.empty()) {
        RemoveUploadFile(Context(), temporary_);
        file_.Close();
    }
}

void HandlerUpload::Start() {
    target_ = JoinPath(GetRoot(), GetRequestPath());
    const StatusCode status = PrepareUploadTarget(Context(), target_);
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

void HandlerUpload::OnPayload(std::string& payload) {
    // The rest of the stream is still read, so that the link stays in step.
    if (!appendFailed_ && !file_.Write(payload)) {
        LOG(error) << "Failed to append to " << temporary_;
        appendFailed_ = true;
    }
}

void HandlerUpload::OnFinished() {
    if (appendFailed_) {
        WriteStatus(StatusCode::FailedToWriteToFile);
        return;
    }
    // Placed while still held: no other upload of the same key can open and
    // empty the file between its last write and its rename.
    const StatusCode status =
        PlaceReceivedFile(Context(), temporary_, target_, Document().GetBool("overwrite"));
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    placed_ = true;
    file_.Close();
    Complete();
}

void HandlerUploadStart::Start() {
    const std::string target = JoinPath(GetRoot(), GetRequestPath());
    StatusCode status = PrepareUploadTarget(Context(), target);
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    // The staged file is made only once the upload may start; left idle, it
    // is closed and removed.
    const auto open = [this, &temporary] {
        FileDescriptor file;
        OpenUploadFile(Context(), temporary, file);
        return file;
    };
    const auto remove = [context = Context(), temporary] { RemoveUploadFile(context, temporary); };
    if (status == StatusCode::OK) {
        status = FileManager::OpenFileForWrite(temporary, open, remove, Context().budget);
    }
    WriteStatus(status);
}

void HandlerUploadPart::Start() {
    key_ = Context().fileKey;
    if (!IsUsableFileKey(key_)) {
        WriteStatus(StatusCode::InvalidEncryptionKey);
        return;
    }
    ReadInto(TakeSpareFrame());
    ReadNextFrame();
}

void HandlerUploadPart::OnPayload(std::string& payload) {
    if (tooLarge_ || part_.size() + payload.size() > kMaxPartSize) {
        tooLarge_ = true;
        part_.clear();
        return;
    }
    // A part comes in one frame as a rule: taken as it is, not copied.
    if (part_.empty()) {
        part_.swap(payload);
    } else {
        part_ += payload;
    }
}

void HandlerUploadPart::OnFinished() {
    if (tooLarge_) {
        WriteStatus(StatusCode::InvalidFileSize);
        return;
    }
    // Read to its end all the same, so that the link stays in step.
    if (DecipherFailures::Shared().Refusing()) {
        WriteStatusMessage(StatusCode::TooManyRequests,
                           "Too many parts could not be deciphered: try again later");
        return;
    }
    // Deciphered where it lies and written from there: no second buffer.
    size_t plainSize = 0;
    if (!DecryptPartInPlace(key_, part_, plainSize)) {
        DecipherFailures::Shared().NoteFailure();
        WriteStatus(StatusCode::FailedToDecrypt);
        return;
    }
    const StatusCode written =
        FileManager::WriteToFile(UploadTemporaryFile(Context(), GetRequestPath()),
                                 part_.data() + kPartVectorSize, plainSize);
    KeepSpareFrame(std::move(part_));
    part_.clear();
    WriteStatus(written);
}

void HandlerUploadFinish::Start() {
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    std::shared_ptr<FileHandle> handle;
    StatusCode status = FileManager::FindFileForWrite(temporary, handle) == StatusCode::OK
                            ? StatusCode::OK
                            : StatusCode::ObjectDoesNotExist;
    // A part lost to a failed write (a full disk, say) leaves the file
    // incomplete: it is never placed.
    if (status == StatusCode::OK && handle->HasFailedWrite()) {
        status = StatusCode::FailedToWriteToFile;
    }
    std::string target = JoinPath(GetRoot(), GetRequestPath());
    if (status == StatusCode::OK) {
        status = PlaceReceivedFile(Context(), temporary, target, Document().GetBool("overwrite"));
    }
    // Placed or removed while still held, then let go.
    if (handle && status != StatusCode::OK) RemoveUploadFile(Context(), temporary);
    const StatusCode closed = FileManager::CloseFileForWrite(temporary);
    if (status == StatusCode::OK) status = closed;
    ObjectInfo info;
    if (status == StatusCode::OK) status = DescribeInRoot(RootOf(Context()), target, info);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteMessage(info.ToJsonString());
}

void HandlerUploadCancel::Start() {
    const std::string temporary = UploadTemporaryFile(Context(), GetRequestPath());
    std::shared_ptr<FileHandle> handle;
    if (FileManager::FindFileForWrite(temporary, handle) != StatusCode::OK) {
        WriteStatus(StatusCode::OK); // nothing of this scope's is open there
        return;
    }
    const StatusCode removed = RemoveUploadFile(Context(), temporary);
    const StatusCode closed = FileManager::CloseFileForWrite(temporary);
    WriteStatus(removed != StatusCode::OK ? removed : closed);
}

} // namespace tesra
