#include "transfer/DownloadHandlers.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"

namespace tesra {

void HandlerDownload::Start() {
    std::string resolved;
    StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    FileDescriptor file;
    if (status == StatusCode::OK) status = OpenFileInRoot(GetRoot(), resolved, file);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(std::move(file));
}

void HandlerDownloadStart::Start() {
    std::string resolved;
    StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    ObjectInfo info;
    FileDescriptor file;
    if (status == StatusCode::OK) status = DescribeInRoot(StorageRoot(GetRoot()), resolved, info);
    if (status == StatusCode::OK) status = OpenFileInRoot(GetRoot(), resolved, file);
    if (status == StatusCode::OK) status = FileManager::OpenFileForRead(resolved, std::move(file));
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteMessage(info.ToJsonString());
}

void HandlerDownloadPart::Start() {
    const std::string& key = Context().fileKey;
    if (!IsUsableFileKey(key)) {
        WriteStatus(StatusCode::InvalidEncryptionKey);
        return;
    }
    std::string resolved;
    StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    std::string plain;
    if (status == StatusCode::OK) status = FileManager::ReadFromFile(resolved, kPartSize, plain);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    if (plain.empty()) {
        ObjectInfo info;
        status = FileManager::CloseFileForRead(resolved);
        if (status == StatusCode::OK)
            status = DescribeInRoot(StorageRoot(GetRoot()), resolved, info);
        if (status != StatusCode::OK) {
            WriteStatus(status);
            return;
        }
        info.SetStatus(StatusCode::EndOfFile);
        WriteMessage(info.ToJsonString());
        return;
    }
    // The part is enciphered straight behind its frame's length bytes, so
    // the frame is sent without another copy of the part.
    part_ = EncodeFrameLength(0);
    if (!AppendEncryptedPart(key, plain, part_)) {
        WriteStatus(StatusCode::FailedToEncrypt);
        return;
    }
    const size_t size = part_.size() - kFrameHeaderSize;
    part_.replace(0, kFrameHeaderSize, EncodeFrameLength(size));
    ObjectInfo record;
    record.SetPath(GetRequestPath());
    record.SetStatus(StatusCode::OK);
    record.SetSize(std::to_string(size));
    Outgoing() = MakeFrame(record.ToJsonString());
    AsyncWrite(Outgoing(), &HandlerDownloadPart::OnFirstWriteDone);
}

void HandlerDownloadPart::OnFirstWriteDone(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    Outgoing().swap(part_);
    part_.clear();
    AsyncWrite(Outgoing(), &HandlerDownloadPart::HandleNormalCompletion);
}

void HandlerDownloadCancel::Start() {
    std::string resolved;
    if (ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved) != StatusCode::OK) {
        WriteStatus(StatusCode::OK); // nothing can be open under that path
        return;
    }
    WriteStatus(FileManager::CloseFileForRead(resolved));
}

} // namespace tesra
