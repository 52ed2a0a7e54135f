/*
 * Carries what request handlers share: sending replies through the channel, telling the journal
 * their status and ending the request once. The reply writers prepare a frame or a piecewise text,
 * hand it to the channel and return, and the completion later leads to Complete or Fail. Whichever
 * of these comes first sets ended_, and the other then does nothing. Outgoing bytes live in
 * members because they must outlast the write, and completions hold a shared reference to keep the
 * handler alive.
 */
#include "link/IHandler.h"

#include "link/ActivityJournal.h"
#include "link/Frame.h"
#include "link/JournalReading.h"
#include "platform/Logging.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

namespace tesra {

IHandler::IHandler(FrameChannelPtr channel, std::shared_ptr<JsonDocument> document)
    : channel_(std::move(channel)), document_(std::move(document)) {}

IHandler::~IHandler() = default;

void IHandler::SetContext(StorageContext context) { context_ = std::move(context); }

void IHandler::OnFinished() { Complete(); }
// These empty steps let a handler override just those it uses. A step left as it is ends nothing,
// so a handler that resumes into one would neither complete nor fail.
void IHandler::OnFirstWriteDone(const boost::system::error_code&) {}
void IHandler::OnChunkSizeRead(const boost::system::error_code&) {}
void IHandler::OnChunkRead(const boost::system::error_code&) {}
void IHandler::OnChunkWritten(const boost::system::error_code&) {}
void IHandler::OnEndWritten(const boost::system::error_code&) {}

void IHandler::Fail() {
    if (ended_) return;
    // Set before the callback, so that a call back into Fail or Complete returns at once.
    ended_ = true;
    if (onFailure_) onFailure_();
}

void IHandler::NoteTotal(uint64_t bytes) {
    if (journal_) journal_->SetTotal(bytes);
}

void IHandler::NoteStatus(const std::string& status) {
    // Set even without a journal; it keeps Complete from noting "OK" over this status.
    statusNoted_ = true;
    if (journal_) journal_->SetStatus(status);
}

void IHandler::NoteReplyStatus(const JsonDocument& reply) {
    if (!journal_) return;
    const std::string status = ReplyStatusOf(reply);
    // A reply without a status leaves statusNoted_ alone, so Complete will note "OK".
    if (!status.empty()) NoteStatus(status);
}

void IHandler::Complete() {
    if (ended_) return;
    ended_ = true;
    // A reply that carried no status of its own (a streamed file) ended well.
    if (!statusNoted_) NoteStatus("OK");
    // Runs last, when the journal entry already has its status.
    if (onComplete_) onComplete_();
}

void IHandler::WriteBuffer(const std::string& buffer,
                           std::function<void(const boost::system::error_code&)> done) {
    WriteBytes(buffer.data(), buffer.size(), std::move(done));
}

void IHandler::WriteBytes(const char* data, size_t size,
                          std::function<void(const boost::system::error_code&)> done) {
    // Means handed to the channel, not delivered: it stays true if the write fails.
    written_ = true;
    channel_->WriteAll(data, size, std::move(done));
}

void IHandler::WriteBodyBytes(const char* data, size_t size,
                              std::function<void(const boost::system::error_code&)> done) {
    written_ = true;
    channel_->WriteBody(data, size, std::move(done));
}

void IHandler::WriteMessage(const std::string& text) {
    if (journal_) {
        const std::string status = ReplyStatusOfText(text);
        if (!status.empty()) NoteStatus(status);
    }
    // The frame must stay unchanged until its write completes, so a handler must not start a
    // second reply before then.
    outgoing_ = MakeFrame(text);
    AsyncWrite(outgoing_, &IHandler::HandleNormalCompletion);
}

// The text is written straight behind the frame's length bytes, so that a
// large listing is never copied.
void IHandler::WriteDocument(const JsonDocument& document) {
    NoteReplyStatus(document);
    // Eight placeholder bytes, overwritten once the text's size is known. For 500 bytes of JSON
    // the buffer holds 508, and 508 - 8 = 500 goes into the length.
    outgoing_ = EncodeFrameLength(0);
    document.AppendTo(outgoing_);
    outgoing_.replace(0, kFrameHeaderSize, EncodeFrameLength(outgoing_.size() - kFrameHeaderSize));
    AsyncWrite(outgoing_, &IHandler::HandleNormalCompletion);
}

void IHandler::WritePiecewise(PiecewiseText text) {
    // Noted up front, because the pieces are not searched for a status.
    NoteStatus("OK");
    piecewise_ = std::make_unique<PiecewiseReply>(std::move(text));
    SendNextPiece();
}

void IHandler::SendNextPiece() {
    const std::string_view piece = piecewise_->NextPiece();
    // An empty piece marks the end of the text.
    if (piece.empty()) {
        // A text that came out other than measured cannot be mended once
        // its frame is under way: the link restarts.
        if (piecewise_->IsWhole()) {
            Complete();
        } else {
            LOG(error) << "A reply came out longer or shorter than announced";
            Fail();
        }
        return;
    }
    written_ = true;
    auto self = shared_from_this();
    // The next piece is asked for only when this write has completed, so one write is under way at
    // a time and the current piece is left alone meanwhile.
    channel_->WriteAll(piece.data(), piece.size(), [self](const boost::system::error_code& error) {
        if (error) {
            self->HandleNormalCompletion(error);
        } else {
            self->SendNextPiece();
        }
    });
}

void IHandler::WriteStatus(StatusCode code) {
    // Parsing the storage information back into a document puts its three members ahead of the
    // status.
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    WriteDocument(reply);
}

void IHandler::WriteStatusMessage(StatusCode code, const std::string& description) {
    LOG(error) << StatusCodeName(code) << ": " << description;
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    reply.AddMember("description", description);
    WriteDocument(reply);
}

void IHandler::HandleNormalCompletion(const boost::system::error_code& error) {
    if (error) {
        LOG(error) << error.message();
        Fail();
        return;
    }
    Complete();
}

} // namespace tesra
