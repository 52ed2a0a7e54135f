#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace tesra {

class JournalEntry;

// How a handler moves bytes on its link: whole writes and exact reads, each
// completing once, on the link's own thread. The caller keeps the buffer
// alive until the completion runs. The link gives each handler the channel
// of the connection it started on.
class IFrameChannel {
public:
    using Done = std::function<void(const boost::system::error_code&)>;

    virtual ~IFrameChannel() = default;
    // Writes all `size` bytes of `data`.
    virtual void WriteAll(const void* data, size_t size, Done done) = 0;
    // Reads exactly `size` bytes into `data`; a link that ends first fails it.
    virtual void ReadExactly(void* data, size_t size, Done done) = 0;
    // The same for a transfer's body (a file's bytes, an enciphered
    // part), which the program's speed limits may pace.
    virtual void WriteBody(const void* data, size_t size, Done done) {
        WriteAll(data, size, std::move(done));
    }
    virtual void ReadBody(void* data, size_t size, Done done) {
        ReadExactly(data, size, std::move(done));
    }
    // The bytes moved from now on count for this request's journal entry
    // (none: for no entry).
    virtual void CountFor(std::shared_ptr<JournalEntry> entry) { (void)entry; }
};

using FrameChannelPtr = std::shared_ptr<IFrameChannel>;

} // namespace tesra
