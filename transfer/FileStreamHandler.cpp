#include "transfer/FileStreamHandler.h"

#include "link/Frame.h"

namespace tesra {

void FileStreamHandler::StreamFile(const std::string& path) {
    if (!file_.OpenForRead(path)) {
        WriteStatus(StatusCode::FailedToOpenFileForRead);
        return;
    }
    OnChunkWritten(boost::system::error_code());
}

void FileStreamHandler::StreamFile(FileDescriptor file) {
    if (!file_.OpenForRead(std::string(), std::move(file))) {
        WriteStatus(StatusCode::FailedToOpenFileForRead);
        return;
    }
    OnChunkWritten(boost::system::error_code());
}

void FileStreamHandler::OnChunkWritten(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    // The frame is read straight behind its length bytes: no second copy.
    std::string& frame = Outgoing();
    frame.resize(kFrameHeaderSize + kPartSize);
    size_t got = 0;
    if (!file_.ReadInto(frame.data() + kFrameHeaderSize, kPartSize, got)) {
        WriteStatus(StatusCode::FileNotOpenForRead);
        return;
    }
    if (got == 0) {
        frame = MakeEndFrame();
        AsyncWrite(frame, &FileStreamHandler::OnEndWritten);
        return;
    }
    frame.resize(kFrameHeaderSize + got);
    frame.replace(0, kFrameHeaderSize, EncodeFrameLength(got));
    AsyncWrite(frame, &FileStreamHandler::OnChunkWritten);
}

void FileStreamHandler::OnEndWritten(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    OnFinished();
}

} // namespace tesra
