/*
 * Computes SHA-256 digests as hexadecimal text through OpenSSL's EVP interface. A path is opened
 * and checked first, then its descriptor goes through the same block loop that serves callers with
 * a file already open; text in memory is digested in a single update. Each call makes its own
 * digest context, so calls share no state.
 */
#include "platform/Hashing.h"

#include "platform/FileDescriptor.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/WorkProgress.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tesra {

namespace {

// Large enough that a big file costs few reads, small enough to stay in
// the processor's cache between the read and the digest.
constexpr size_t kBlockSize = 256 * 1024;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Null stands for a failed allocation and for a failed start alike, so callers have one thing to
// test.
DigestContext StartSha256() {
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        context.reset();
    }
    return context;
}

bool FinishHex(EVP_MD_CTX* context, std::string& out) {
    // Sized for the largest digest OpenSSL offers; SHA-256 sets the length to 32, and only those
    // bytes become the 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
        return false;
    }
    out = UpperHex(std::string(reinterpret_cast<const char*>(digest.data()), length));
    return true;
}

// Opens without blocking (a named pipe would otherwise hold the caller) and
// accepts regular files only.
int OpenRegularFile(const std::string& path) {
    if (!IsValidPathText(path)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // The open descriptor is examined, not the path, so the file checked is the file read.
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DigestDescriptor(int fd, EVP_MD_CTX* context) {
    std::vector<unsigned char> block(kBlockSize);
    for (;;) {
        const ssize_t count = ::read(fd, block.data(), block.size());
        // A signal that arrives before any byte is read is no error: the same read is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        NoteWork(static_cast<uint64_t>(count));
        if (EVP_DigestUpdate(context, block.data(), static_cast<size_t>(count)) != 1) return false;
    }
}

} // namespace

bool HashFile(const std::string& path, std::string& out) {
    out.clear();
    FileDescriptor file(OpenRegularFile(path));
    return file.IsValid() && HashDescriptor(file.Get(), out);
}

bool HashDescriptor(int fd, std::string& out) {
    out.clear();
    DigestContext context = StartSha256();
    if (!context || !DigestDescriptor(fd, context.get())) {
        return false;
    }
    return FinishHex(context.get(), out);
}

// A failed digest gives an empty text, the only sign of failure a caller gets.
std::string Sha256Hex(const std::string& text) {
    std::string out;
    DigestContext context = StartSha256();
    if (context && EVP_DigestUpdate(context.get(), text.data(), text.size()) == 1) {
        FinishHex(context.get(), out);
    }
    return out;
}

} // namespace tesra
