#pragma once

#include "link/FrameChannel.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tesra::test {

// What a memory link does wrong, as a network might.
struct LinkFaults {
    // Writes fail once this many bytes have passed (those before arrive).
    std::optional<size_t> failWritesAfter;
    // No read or write ever completes, until the link closes.
    bool hang = false;
    // Each read and write completes this much later.
    std::chrono::milliseconds delay{0};
};

// A relay link in memory, for handler tests and the request fuzzer. The
// program's end is a frame channel whose completions run on the link's own
// I/O thread, as on a relay link; the far end is driven by the test, with
// blocking calls. A write waits while more than a window of written bytes
// is unread, as a socket's buffers would make it wait.
class MemoryLink {
public:
    // Who runs the program's completions: the link's own thread, or the
    // caller through RunUntilIdle (one thread for both ends, as the request
    // fuzzer wants; the far end's calls must then not wait).
    enum class Driver { OwnThread, Caller };

    explicit MemoryLink(LinkFaults faults = {}, Driver driver = Driver::OwnThread);
    ~MemoryLink();
    MemoryLink(const MemoryLink&) = delete;
    MemoryLink& operator=(const MemoryLink&) = delete;

    // The program's end, and the thread its completions run on.
    FrameChannelPtr ProgramSide() const;
    boost::asio::io_context& Io() { return io_; }
    // With Driver::Caller: runs completions until none is ready; how many ran.
    size_t RunUntilIdle();

    // The far end.
    void SendFrame(const std::string& payload);
    void SendRaw(const std::string& bytes);
    // The next frame the program wrote; false when the link closed with no
    // whole frame left, or none came within the deadline.
    bool ReadFrame(std::string& payload,
                   std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // The program's reads see the end of what was sent; its writes still
    // arrive.
    void EndPeerWrites();
    // The link drops, from the far end or from the program's: every read and
    // write of the program fails from now on.
    void ClosePeer();
    void CloseProgramSide() { ClosePeer(); }

    class Channel;

private:
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
};

} // namespace tesra::test
