#pragma once

#include <openssl/bio.h>

#include <cstddef>
#include <string>

namespace tesra {

// The socket under a link's TLS: OpenSSL sends and receives through it
// straight on the non-blocking socket, which it never closes.
//
// While a write gathers, the records OpenSSL makes are collected and sent
// a quarter of a mebibyte at a time instead of one 16 KiB record per
// system call: each send costs the kernel a wake-up of the reader and a
// pass through the network stack, more than the copy into this buffer.
// Whatever was gathered goes out before any later byte, gathered or not.
class TlsSocketLayer {
public:
    explicit TlsSocketLayer(int socket);
    TlsSocketLayer(const TlsSocketLayer&) = delete;
    TlsSocketLayer& operator=(const TlsSocketLayer&) = delete;

    // A new BIO over this layer, which must outlive it; null on failure.
    BIO* NewBio();

    // Whether writes are gathered from now on.
    void Gather(bool on) { gathering_ = on; }

    enum class Drained { All, WouldBlock, Failed };
    // Sends what was gathered; Failed leaves errno as the send set it.
    Drained Drain();

    // The BIO's write: gathered, or sent at once once nothing waits.
    int Write(const char* data, size_t size);
    int Read(char* data, size_t size);

private:
    int socket_;
    bool gathering_ = false;
    std::string gathered_;
    size_t sentFrom_ = 0; // the gathered bytes before this are out
};

} // namespace tesra
