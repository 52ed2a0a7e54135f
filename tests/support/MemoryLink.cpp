/*
 * Joins two ends through in-memory byte queues, one per direction, with one mutex over the shared
 * state. The program's end is asynchronous: a read or write is parked as pending, and a later call
 * that adds or removes bytes can complete it. The test's end blocks until a whole frame has
 * arrived. Completions never run under the mutex; they go through the I/O context, run by the
 * link's thread or by the caller.
 */
#include "tests/support/MemoryLink.h"

#include "link/Frame.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tesra::test {

namespace {

// Written bytes the far end may leave unread before writes wait.
constexpr size_t kWindow = 1 << 20;

using boost::system::error_code;

// Bytes appended at the back and taken from the front.
class ByteQueue {
public:
    size_t Size() const { return bytes_.size() - start_; }
    const char* Front() const { return bytes_.data() + start_; }
    void Append(const char* data, size_t size) { bytes_.append(data, size); }
    void Take(char* out, size_t size) {
        std::memcpy(out, Front(), size);
        Drop(size);
    }
    // Space already read is reclaimed only once it passes half the buffer, so small takes need not
    // each shift the rest. With 10 bytes held, dropping 4 moves the start; dropping 2 more makes 6
    // > 5 and erases them.
    void Drop(size_t size) {
        start_ += size;
        if (start_ > bytes_.size() / 2) {
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }
    // The length of the whole frame at the front, if it is all there.
    std::optional<size_t> WholeFrame() const {
        if (Size() < kFrameHeaderSize) return std::nullopt;
        const uint64_t length = DecodeFrameLength(reinterpret_cast<const unsigned char*>(Front()));
        // Subtracting the header, after the check above, avoids the overflow that adding it to a
        // huge declared length could cause.
        if (Size() - kFrameHeaderSize < length) return std::nullopt;
        return static_cast<size_t>(length);
    }

private:
    std::string bytes_;
    size_t start_ = 0;
};

} // namespace

class MemoryLink::Channel : public IFrameChannel {
public:
    Channel(boost::asio::io_context& io, LinkFaults faults) : io_(io), faults_(faults) {}

    // The bytes are not copied until the write is let through, so the buffer must live until then.
    // One write may be pending at a time, as a second would replace the first.
    void WriteAll(const void* data, size_t size, Done done) override {
        std::lock_guard<std::mutex> lock(lock_);
        if (closed_) return Finish(std::move(done), boost::asio::error::connection_reset);
        write_ = Pending{static_cast<char*>(const_cast<void*>(data)), size, std::move(done)};
        if (!faults_.hang) TryWrite();
    }

    void ReadExactly(void* data, size_t size, Done done) override {
        std::lock_guard<std::mutex> lock(lock_);
        if (closed_) return Finish(std::move(done), boost::asio::error::connection_reset);
        read_ = Pending{static_cast<char*>(data), size, std::move(done)};
        if (!faults_.hang) TryRead();
    }

    void Send(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(lock_);
        inbound_.Append(bytes.data(), bytes.size());
        if (!faults_.hang) TryRead();
    }

    void EndSending() {
        std::lock_guard<std::mutex> lock(lock_);
        peerEnded_ = true;
        if (!faults_.hang) TryRead();
    }

    bool Receive(std::string& payload, std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> lock(lock_);
        const bool whole = arrived_.wait_for(
            lock, deadline, [this] { return closed_ || outbound_.WholeFrame().has_value(); });
        // Looked up again because a close also ends the wait; a whole frame queued before the
        // close is still delivered.
        const std::optional<size_t> length = outbound_.WholeFrame();
        if (!whole || !length) return false;
        outbound_.Drop(kFrameHeaderSize);
        payload.resize(*length);
        outbound_.Take(payload.data(), *length);
        if (!faults_.hang) TryWrite();
        return true;
    }

    void Close() {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
        if (read_) Finish(std::move(read_->done), boost::asio::error::connection_reset);
        if (write_) Finish(std::move(write_->done), boost::asio::error::connection_reset);
        read_.reset();
        write_.reset();
        arrived_.notify_all();
    }

    // The I/O context is about to go: nothing is posted to it any more.
    void Detach() {
        // The program may hold the channel longer than the link lives. Later calls see closed_ and
        // go to Finish, which drops them because of detached_, so io_ is not touched again.
        std::lock_guard<std::mutex> lock(lock_);
        detached_ = true;
        closed_ = true;
        read_.reset();
        write_.reset();
    }

private:
    struct Pending {
        char* data;
        size_t size;
        Done done;
    };

    void TryRead() {
        if (!read_) return;
        if (inbound_.Size() >= read_->size) {
            inbound_.Take(read_->data, read_->size);
            Finish(std::move(read_->done), {});
            read_.reset();
        } else if (peerEnded_) {
            Finish(std::move(read_->done), boost::asio::error::eof);
            read_.reset();
        }
    }

    // A write waits while the far end has a whole frame and a window unread.
    void TryWrite() {
        // The window alone does not hold a write back: the far end takes only whole frames, so a
        // larger frame written in pieces would otherwise leave both ends waiting.
        if (!write_ || (outbound_.Size() > kWindow && outbound_.WholeFrame())) return;
        size_t size = write_->size;
        // With a limit of 10 and 8 bytes written, a write of 5 passes 2 bytes and then fails.
        const bool fails = faults_.failWritesAfter && written_ + size > *faults_.failWritesAfter;
        if (fails) size = *faults_.failWritesAfter - written_;
        outbound_.Append(write_->data, size);
        written_ += size;
        Finish(std::move(write_->done), fails ? boost::asio::error::broken_pipe : error_code());
        write_.reset();
        arrived_.notify_all();
    }

    // Called with the lock held, so `done` is never run from here: it may start the next read or
    // write, which takes the same lock.
    void Finish(Done done, error_code error) {
        if (detached_) return;
        if (faults_.delay.count() > 0) {
            // The handler owns the timer, whose destruction would otherwise cancel the wait.
            auto timer = std::make_shared<boost::asio::steady_timer>(io_, faults_.delay);
            timer->async_wait(
                [timer, done = std::move(done), error](const error_code&) { done(error); });
            return;
        }
        boost::asio::post(io_, [done = std::move(done), error] { done(error); });
    }

    boost::asio::io_context& io_;
    const LinkFaults faults_;
    std::mutex lock_;
    std::condition_variable arrived_;
    ByteQueue inbound_;
    ByteQueue outbound_;
    std::optional<Pending> read_;
    std::optional<Pending> write_;
    size_t written_ = 0;
    bool peerEnded_ = false;
    bool closed_ = false;
    bool detached_ = false;
};

MemoryLink::MemoryLink(LinkFaults faults, Driver driver)
    : channel_(std::make_shared<Channel>(io_, faults)) {
    if (driver == Driver::OwnThread) {
        work_.emplace(io_.get_executor());
        thread_ = std::thread([this] { io_.run(); });
    }
}

MemoryLink::~MemoryLink() {
    // Detaching first keeps the program from posting to a context being torn down; stop then ends
    // run even with delayed completions outstanding.
    channel_->Detach();
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

size_t MemoryLink::RunUntilIdle() {
    // A finished run leaves the context stopped, and without restart the next would return 0 at
    // once.
    io_.restart();
    return io_.run();
}

FrameChannelPtr MemoryLink::ProgramSide() const { return channel_; }

void MemoryLink::SendFrame(const std::string& payload) { SendRaw(MakeFrame(payload)); }

void MemoryLink::SendRaw(const std::string& bytes) { channel_->Send(bytes); }

bool MemoryLink::ReadFrame(std::string& payload, std::chrono::milliseconds deadline) {
    payload.clear();
    return channel_->Receive(payload, deadline);
}

void MemoryLink::EndPeerWrites() { channel_->EndSending(); }

void MemoryLink::ClosePeer() { channel_->Close(); }

} // namespace tesra::test
