#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesra {

// Enciphers a part where it lies (the layout of PartCipher.h: a fresh
// vector at `at`, the ciphertext of the `plainSize` plain bytes that follow
// it) on a thread of its own, one slice after another, so that the link
// sends the first slices while the cipher works on the later ones. The
// cipher's chaining makes every block wait for the one before, so one part
// cannot be split across cores; the link's own record encryption and
// writes run beside it instead.
//
// The buffer must hold at least a block of room after the plain bytes, and
// neither move nor change size until the sealer is gone. The sealer writes
// only from `at` on; the bytes before a reported end are final.
class PartSealer {
public:
    // Starts sealing; nothing in the buffer changes when it cannot start (a
    // short key, no room, no random vector): see Started.
    PartSealer(const std::string& key, std::string& buffer, size_t at, size_t plainSize);
    // How long a part of `plainSize` plain bytes is once sealed: the vector
    // and the padded ciphertext.
    static size_t SealedSize(size_t plainSize);
    // Waits for the thread: the buffer is the caller's again.
    ~PartSealer();
    PartSealer(const PartSealer&) = delete;
    PartSealer& operator=(const PartSealer&) = delete;

    bool Started() const { return started_; }
    // Where the sealed part will end in the buffer.
    size_t End() const { return end_; }
    // Waits until the buffer is final from its start to past `from` (at most
    // one slice's work) and says how far; 0 when sealing failed. The first
    // answer comes with the first slice, so that the vector does not go out
    // alone.
    size_t SealedBeyond(size_t from);

private:
    struct Cipher;

    // Enciphers the plain bytes at `plain` slice by slice (on the thread).
    void Seal(unsigned char* plain, size_t plainSize);
    void Publish(size_t sealedEnd, bool failed);

    std::unique_ptr<Cipher> cipher_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool started_ = false;
    std::mutex lock_;
    std::condition_variable progressed_;
    size_t sealedEnd_ = 0;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace tesra
