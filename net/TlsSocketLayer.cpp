/*
 * Connects OpenSSL to a non-blocking socket through a custom BIO whose callbacks forward to a
 * TlsSocketLayer. Writes go straight to the socket or, while gathering, into a buffer that Drain
 * empties. A gathered write reports success before its bytes have left, so the user must call
 * Drain at the end and handle its result. Failures travel as -1 with the reason in errno, which
 * must still be intact when WouldBlock reads it.
 */
#include "net/TlsSocketLayer.h"

#include <cerrno>
#include <sys/socket.h>

namespace tesra {

namespace {

// Gathered records are sent once this much is waiting.
constexpr size_t kGatherSize = 256 * 1024;

// EINTR counts too: an interrupted call moved nothing and can simply be repeated.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

TlsSocketLayer& LayerOf(BIO* bio) { return *static_cast<TlsSocketLayer*>(BIO_get_data(bio)); }

// A call that could not finish now: OpenSSL is told to try again once the
// socket is ready; any other failure is final.
int Unfinished(BIO* bio, bool writing) {
    if (WouldBlock()) writing ? BIO_set_retry_write(bio) : BIO_set_retry_read(bio);
    return -1;
}

int BioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const int written = LayerOf(bio).Write(data, static_cast<size_t>(size));
    return written < 0 ? Unfinished(bio, true) : written;
}

int BioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    // A 0 from the socket means the peer ended the stream. It is passed on without a retry flag,
    // so OpenSSL does not wait for more.
    const int got = LayerOf(bio).Read(data, static_cast<size_t>(size));
    return got < 0 ? Unfinished(bio, false) : got;
}

long BioControl(BIO* bio, int command, long, void*) {
    // Flush is the one command handled; it succeeds only when nothing gathered is left.
    if (command != BIO_CTRL_FLUSH) return 0;
    BIO_clear_retry_flags(bio);
    return LayerOf(bio).Drain() == TlsSocketLayer::Drained::All ? 1 : Unfinished(bio, true);
}

int BioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// Made once, kept for the program's life.
const BIO_METHOD* Method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "link socket");
        // If the method could not be made, the null is kept for later calls as well, and NewBio
        // returns null each time.
        if (made) {
            BIO_meth_set_write(made, BioWrite);
            BIO_meth_set_read(made, BioRead);
            BIO_meth_set_ctrl(made, BioControl);
            BIO_meth_set_create(made, BioCreate);
        }
        return made;
    }();
    return method;
}

} // namespace

TlsSocketLayer::TlsSocketLayer(int socket) : socket_(socket) {}

BIO* TlsSocketLayer::NewBio() {
    const BIO_METHOD* method = Method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) BIO_set_data(bio, this);
    return bio;
}

TlsSocketLayer::Drained TlsSocketLayer::Drain() {
    while (sentFrom_ < gathered_.size()) {
        // No SIGPIPE: a relay that went away fails the send instead of
        // ending the program.
        const ssize_t sent = ::send(socket_, gathered_.data() + sentFrom_,
                                    gathered_.size() - sentFrom_, MSG_NOSIGNAL);
        if (sent < 0) return WouldBlock() ? Drained::WouldBlock : Drained::Failed;
        // A send may take only part. If 60,000 of 100,000 bytes went out before the socket filled
        // up, the next Drain goes on at offset 60,000.
        sentFrom_ += static_cast<size_t>(sent);
    }
    gathered_.clear();
    sentFrom_ = 0;
    return Drained::All;
}

int TlsSocketLayer::Write(const char* data, size_t size) {
    // With 250,000 bytes held, a record of 16,000 would pass 262,144, so the held bytes go out
    // first. If they cannot all go, -1 is returned with nothing of the new record taken, and
    // OpenSSL can offer it again.
    const bool full = gathered_.size() + size > kGatherSize;
    if ((full || !gathering_) && Drain() != Drained::All) return -1;
    if (!gathering_) {
        return static_cast<int>(::send(socket_, data, size, MSG_NOSIGNAL));
    }
    if (gathered_.capacity() < kGatherSize) gathered_.reserve(kGatherSize);
    gathered_.append(data, size);
    return static_cast<int>(size);
}

int TlsSocketLayer::Read(char* data, size_t size) {
    return static_cast<int>(::recv(socket_, data, size, 0));
}

} // namespace tesra
