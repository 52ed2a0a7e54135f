#include "transfer/DownloadHandlers.h"

#include "app/Config.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"

namespace tesra {

void HandlerDownload::Start() {
    std::string resolved;
    const StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(resolved);
}

void HandlerDownloadStart::Start() {
    std::string resolved;
    StatusCode status = ResolveJoinedPath(GetRoot(), GetRoot(), GetRequestPath(), resolved);
    ObjectInfo info;
    if (status == StatusCode::OK) status = FillObjectInfo(resolved, GetRoot(), info);
    if (status == StatusCode::OK) status = FileManager::OpenFileForRead(resolved);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteMessage(info.ToJsonString());
}

void HandlerDownloadPart::Start() {
    const std::string key = Config::GetFileEncryptionKey();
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
        if (status == StatusCode::OK) status = FillObjectInfo(resolved, GetRoot(), info);
        if (status != StatusCode::OK) {
            WriteStatus(status);
            return;
        }
        info.SetStatus(StatusCode::EndOfFile);
        WriteMessage(info.ToJsonString());
        return;
    }
    if (!EncryptPart(key, plain, part_)) {
        WriteStatus(StatusCode::FailedToEncrypt);
        return;
    }
    ObjectInfo record;
    record.SetPath(GetRequestPath());
    record.SetStatus(StatusCode::OK);
    record.SetSize(std::to_string(part_.size()));
    Outgoing() = MakeFrame(record.ToJsonString());
    AsyncWrite(Outgoing(), &HandlerDownloadPart::OnFirstWriteDone);
}

void HandlerDownloadPart::OnFirstWriteDone(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    Outgoing() = MakeFrame(part_);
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
