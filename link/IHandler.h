#pragma once

#include "link/FrameChannel.h"
#include "link/JsonDocument.h"
#include "link/JsonStreamWriter.h"
#include "link/PiecewiseReply.h"
#include "link/StatusCode.h"
#include "link/StorageContext.h"

#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tesra {

class JournalEntry;

// The base of every request handler. A handler serves one request on the
// link's TLS stream, writes its replies itself and ends by calling exactly
// one of its two callbacks: completion (the link reads its next request) or
// failure (the link restarts). It is owned by shared references held by its
// pending operations.
class IHandler : public std::enable_shared_from_this<IHandler> {
public:
    using Callback = std::function<void()>;

    IHandler(FrameChannelPtr channel, std::shared_ptr<JsonDocument> document);
    virtual ~IHandler();
    IHandler(const IHandler&) = delete;
    IHandler& operator=(const IHandler&) = delete;

    virtual void Start() = 0;

    // The request's root and working places.
    void SetContext(StorageContext context);
    // For a share-scoped request: the shared object's storage path and
    // whether the share lets its users change things.
    void SetShareScope(const std::string& sharePath, bool writable) {
        sharePath_ = sharePath;
        shareWritable_ = writable;
    }
    void SetCompletionCallback(Callback callback) { onComplete_ = std::move(callback); }
    // The request's entry in the activity journal, told the reply's status
    // and a transfer's total; none when nobody keeps a journal.
    void SetJournalEntry(std::shared_ptr<JournalEntry> entry) { journal_ = std::move(entry); }
    // Whether any reply bytes were handed to the stream, and whether the
    // handler has ended (completed or failed).
    bool HasWritten() const { return written_; }
    bool HasEnded() const { return ended_; }
    void SetFailureCallback(Callback callback) { onFailure_ = std::move(callback); }

    const std::string& GetRoot() const { return context_.root; }
    const StorageContext& Context() const { return context_; }
    const std::string& GetSharePath() const { return sharePath_; }
    bool IsShareWritable() const { return shareWritable_; }

protected:
    // Completion steps of the handler's own reads and writes.
    virtual void OnFinished();
    virtual void OnFirstWriteDone(const boost::system::error_code& error);
    virtual void OnChunkSizeRead(const boost::system::error_code& error);
    virtual void OnChunkRead(const boost::system::error_code& error);
    virtual void OnChunkWritten(const boost::system::error_code& error);
    virtual void OnEndWritten(const boost::system::error_code& error);

    // Restarts the link after a failed read or write of the handler's own.
    void Fail();
    // What a transfer moves in all, for its progress.
    void NoteTotal(uint64_t bytes);
    // Calls the completion callback.
    void Complete();

    // One JSON text as one frame; its completion ends the request.
    void WriteMessage(const std::string& text);
    void WriteDocument(const JsonDocument& document);
    // One JSON text of many items, sent in pieces as it is written; its
    // completion ends the request.
    void WritePiecewise(PiecewiseText text);
    void WriteStatus(StatusCode code);
    void WriteStatusMessage(StatusCode code, const std::string& description);
    void HandleNormalCompletion(const boost::system::error_code& error);
    void SendNextPiece();

    // Writes `buffer` whole; `step` runs with the outcome on the link's
    // thread while the handler stays alive.
    template <typename Handler>
    void AsyncWrite(const std::string& buffer,
                    void (Handler::*step)(const boost::system::error_code&)) {
        AsyncWrite(buffer.data(), buffer.size(), step);
    }
    // The same for the `size` bytes at `data`, which stay put until then.
    template <typename Handler>
    void AsyncWrite(const char* data, size_t size,
                    void (Handler::*step)(const boost::system::error_code&)) {
        WriteBytes(data, size, Resume(step));
    }
    // The same for a transfer's body, which the speed limits may pace.
    template <typename Handler>
    void AsyncWriteBody(const char* data, size_t size,
                        void (Handler::*step)(const boost::system::error_code&)) {
        WriteBodyBytes(data, size, Resume(step));
    }
    // A completion that runs `step` with the handler kept alive.
    template <typename Handler>
    std::function<void(const boost::system::error_code&)>
    Resume(void (Handler::*step)(const boost::system::error_code&)) {
        auto self = std::static_pointer_cast<Handler>(shared_from_this());
        return [self, step](const boost::system::error_code& error) { ((*self).*step)(error); };
    }
    void WriteBuffer(const std::string& buffer,
                     std::function<void(const boost::system::error_code&)> done);
    void WriteBytes(const char* data, size_t size,
                    std::function<void(const boost::system::error_code&)> done);
    void WriteBodyBytes(const char* data, size_t size,
                        std::function<void(const boost::system::error_code&)> done);

    IFrameChannel& Channel() { return *channel_; }
    JsonDocument& Document() { return *document_; }
    std::string& Outgoing() { return outgoing_; }

private:
    // The journal hears the status of what is written.
    void NoteStatus(const std::string& status);
    void NoteReplyStatus(const JsonDocument& reply);

    FrameChannelPtr channel_;
    std::shared_ptr<JournalEntry> journal_;
    bool statusNoted_ = false;
    Callback onComplete_;
    Callback onFailure_;
    bool ended_ = false;
    bool written_ = false;
    StorageContext context_;
    std::string sharePath_;
    bool shareWritable_ = true;
    std::string outgoing_;
    std::unique_ptr<PiecewiseReply> piecewise_;
    std::shared_ptr<JsonDocument> document_;
};

} // namespace tesra
