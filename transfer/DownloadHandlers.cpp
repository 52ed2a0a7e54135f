#include "transfer/DownloadHandlers.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Hashing.h"
#include "transfer/FileManager.h"
#include "transfer/PartCipher.h"
#include "transfer/SpareFrame.h"

#include <algorithm>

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
        status = FileManager::OpenFileForRead(
            DownloadKey(Context(), GetRequestPath()), [&file] { return std::move(file); },
            Context().budget);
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
    // the vector, and enciphered there while its first slices are already
    // being sent: no other buffer or copy of the part.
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
        FinishAtEndOfFile(transfer);
        return;
    }
    const size_t size = PartSealer::SealedSize(got);
    const std::string length = EncodeFrameLength(size);
    std::copy(length.begin(), length.end(), part_.begin());
    sealer_ = std::make_unique<PartSealer>(key, part_, kFrameHeaderSize, got);
    if (!sealer_->Started()) {
        sealer_.reset();
        WriteStatus(StatusCode::FailedToEncrypt);
        return;
    }
    ObjectInfo record;
    record.SetPath(GetRequestPath());
    record.SetStatus(StatusCode::OK);
    record.SetSize(std::to_string(size));
    Outgoing() = MakeFrame(record.ToJsonString());
    AsyncWrite(Outgoing(), &HandlerDownloadPart::OnFirstWriteDone);
}

// The file is read to its end: it is closed, and the closing record names
// what it is now.
void HandlerDownloadPart::FinishAtEndOfFile(const std::string& transfer) {
    std::string resolved;
    ObjectInfo info;
    StatusCode status = FileManager::CloseFileForRead(transfer);
    if (status == StatusCode::OK) status = ResolvePart(resolved);
    if (status == StatusCode::OK) status = DescribeInRoot(RootOf(Context()), resolved, info);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    info.SetStatus(StatusCode::EndOfFile);
    WriteMessage(info.ToJsonString());
}

void HandlerDownloadPart::OnFirstWriteDone(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    SendSealed();
}

// Sends what is sealed beyond what went out; a cipher that failed once the
// record was out cannot be answered with a status: the link restarts.
void HandlerDownloadPart::SendSealed() {
    const size_t end = sealer_->SealedBeyond(sent_);
    if (end == 0) {
        Fail();
        return;
    }
    const size_t from = sent_;
    sent_ = end;
    AsyncWriteBody(part_.data() + from, end - from, &HandlerDownloadPart::OnSliceWritten);
}

void HandlerDownloadPart::OnSliceWritten(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    if (sent_ < sealer_->End()) {
        SendSealed();
        return;
    }
    // Sent whole: the frame's buffer serves the next part.
    sealer_.reset();
    KeepSpareFrame(std::move(part_));
    HandleNormalCompletion(error);
}

void HandlerDownloadCancel::Start() {
    WriteStatus(FileManager::CloseFileForRead(DownloadKey(Context(), GetRequestPath())));
}

} // namespace tesra
