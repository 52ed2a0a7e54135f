#include "transfer/DownloadHandlers.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Hashing.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/SpareFrame.h"

namespace tesra {

namespace {

// A download in parts is known by what its requests name: the share they
// come through and the path. Its parts and its cancel reach the file opened
// first even when the file has since moved. The share's identifier grants
// access, so only its digest goes into the key (and the log).
std::string DownloadKey(const StorageContext& context, const std::string& requestPath) {
    return "download:" + Sha256Hex(context.scope) + ":" + requestPath;
}

} // namespace

void HandlerDownload::Start() {
    FileDescriptor file;
    const StatusCode status =
        OpenFileInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()), file);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    StreamFile(std::move(file));
}

void HandlerDownloadStart::Start() {
    const StorageRoot root = RootOf(Context());
    std::string resolved;
    ObjectInfo info;
    FileDescriptor file;
    StatusCode status =
        OpenFileInRoot(root, JoinPath(GetRoot(), GetRequestPath()), file, &resolved);
    if (status == StatusCode::OK) status = DescribeInRoot(root, resolved, info);
    if (status == StatusCode::OK) {
        status = FileManager::OpenFileForRead(DownloadKey(Context(), GetRequestPath()),
                                              [&file] { return std::move(file); });
    }
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    WriteMessage(info.ToJsonString());
}

StatusCode HandlerDownloadPart::ResolvePart(std::string& resolved) {
    return ResolveInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()), resolved);
}

void HandlerDownloadPart::Start() {
    const std::string& key = Context().fileKey;
    if (!IsUsableFileKey(key)) {
        WriteStatus(StatusCode::InvalidEncryptionKey);
        return;
    }
    const std::string transfer = DownloadKey(Context(), GetRequestPath());
    // The part is read straight into its frame, behind the length bytes and
    // the vector, and enciphered there: the frame is sent without another
    // buffer or copy of the part.
    part_ = TakeSpareFrame();
    part_.resize(kFrameHeaderSize + kPartVectorSize + kPartSize + kPartVectorSize);
    size_t got = 0;
    StatusCode status = FileManager::ReadFromFile(
        transfer, &part_[kFrameHeaderSize + kPartVectorSize], kPartSize, got);
    // Nothing open: a path that names nothing reachable says so first.
    std::string resolved;
    if (status == StatusCode::FileNotOpenForRead) {
        const StatusCode where = ResolvePart(resolved);
        if (where != StatusCode::OK) status = where;
    }
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    if (got == 0) {
        KeepSpareFrame(std::move(part_));
        ObjectInfo info;
        status = FileManager::CloseFileForRead(transfer);
        if (status == StatusCode::OK) status = ResolvePart(resolved);
        if (status == StatusCode::OK) status = DescribeInRoot(RootOf(Context()), resolved, info);
        if (status != StatusCode::OK) {
            WriteStatus(status);
            return;
        }
        info.SetStatus(StatusCode::EndOfFile);
        WriteMessage(info.ToJsonString());
        return;
    }
    if (!SealPartInPlace(key, part_, kFrameHeaderSize, got)) {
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
    AsyncWrite(Outgoing(), &HandlerDownloadPart::OnPartWritten);
}

void HandlerDownloadPart::OnPartWritten(const boost::system::error_code& error) {
    // Sent whole: the frame's buffer serves the next part.
    if (!error) KeepSpareFrame(std::move(Outgoing()));
    HandleNormalCompletion(error);
}

void HandlerDownloadCancel::Start() {
    WriteStatus(FileManager::CloseFileForRead(DownloadKey(Context(), GetRequestPath())));
}

} // namespace tesra
