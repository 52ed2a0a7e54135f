#include "transfer/FileStreamHandler.h"

#include "link/Frame.h"

#include <algorithm>

namespace tesra {

namespace {

// The least a chunk reads, so that a file that grew since its size was
// taken is still sent to its end.
constexpr size_t kLeastChunk = 4096;

} // namespace

void FileStreamHandler::StreamFile(FileDescriptor file) {
    if (!file_.OpenForRead(std::string(), std::move(file))) {
        WriteStatus(StatusCode::FailedToOpenFileForRead);
        return;
    }
    NoteTotal(file_.BytesLeft());
    OnChunkWritten(boost::system::error_code());
}

void FileStreamHandler::OnChunkWritten(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    // The frame is read straight behind its length bytes: no second copy.
    // A small file's buffer is only as large as the file, not a whole part.
    const size_t chunk =
        static_cast<size_t>(std::clamp<uint64_t>(file_.BytesLeft(), kLeastChunk, kPartSize));
    std::string& frame = Outgoing();
    frame.resize(kFrameHeaderSize + chunk);
    size_t got = 0;
    if (!file_.ReadInto(frame.data() + kFrameHeaderSize, chunk, got)) {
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
    AsyncWriteBody(frame.data(), frame.size(), &FileStreamHandler::OnChunkWritten);
}

void FileStreamHandler::OnEndWritten(const boost::system::error_code& error) {
    if (error) {
        Fail();
        return;
    }
    OnFinished();
}

} // namespace tesra
