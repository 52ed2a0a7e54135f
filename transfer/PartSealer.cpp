/*
 * Encrypts a part in place on a background thread while the caller consumes the finished front of
 * the buffer. The constructor prepares everything and starts Seal, which reports its progress
 * through Publish; SealedBeyond waits for that progress. lock_ guards sealedEnd_ and failed_, the
 * only state that changes on both sides once the thread runs.
 */
#include "transfer/PartSealer.h"

#include "platform/RandomBytes.h"
#include "transfer/PartCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

namespace tesra {

namespace {

// Whole blocks: every slice but the last leaves nothing in the cipher.
constexpr size_t kSliceSize = 256 * 1024;

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

struct PartSealer::Cipher {
    Cipher() : context(EVP_CIPHER_CTX_new()) {}
    ~Cipher() { EVP_CIPHER_CTX_free(context); }
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    EVP_CIPHER_CTX* context;
};

size_t PartSealer::SealedSize(size_t plainSize) {
    // PKCS#7 always adds at least one byte, so whole blocks gain another: 16 plain bytes give 16 +
    // 32 = 48, and so do 20.
    return kPartVectorSize + (plainSize / kPartVectorSize + 1) * kPartVectorSize;
}

PartSealer::PartSealer(const std::string& key, std::string& buffer, size_t at, size_t plainSize)
    : at_(at), end_(at + SealedSize(plainSize)) {
    const bool room = buffer.size() >= at + kPartVectorSize + plainSize + kPartVectorSize;
    auto cipher = std::make_unique<Cipher>();
    std::string vector;
    if (!room || !IsUsableFileKey(key) || !cipher->context ||
        !RandomBytes(kPartVectorSize, vector) ||
        EVP_EncryptInit_ex(cipher->context, EVP_aes_256_cbc(), nullptr, Bytes(key),
                           Bytes(vector)) != 1) {
        return;
    }
    // Seal uses cipher_, so it is in place before the thread starts.
    cipher_ = std::move(cipher);
    started_ = true;
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data()) + at;
    std::copy(vector.begin(), vector.end(), bytes);
    unsigned char* plain = bytes + kPartVectorSize;
    try {
        thread_ = std::thread([this, plain, plainSize] { Seal(plain, plainSize); });
    } catch (const std::system_error&) {
        Seal(plain, plainSize); // no thread to be had: sealed here, whole
    }
}

PartSealer::~PartSealer() {
    // The thread writes to the buffer and to these members, so both must outlive it.
    if (thread_.joinable()) thread_.join();
}

void PartSealer::Seal(unsigned char* plain, size_t plainSize) {
    EVP_CIPHER_CTX* context = cipher_->context;
    size_t sealed = 0; // ciphertext bytes written over the plain ones
    for (size_t done = 0; done < plainSize;) {
        const size_t slice = std::min(kSliceSize, plainSize - done);
        int written = 0;
        if (EVP_EncryptUpdate(context, plain + sealed, &written, plain + done,
                              static_cast<int>(slice)) != 1) {
            return Publish(0, true);
        }
        done += slice;
        // Whole-block slices come out as long as they went in, so the output never overtakes plain
        // bytes still to be read.
        sealed += static_cast<size_t>(written);
        // The last slice is not reported here, since the padded block is still to come.
        if (done < plainSize) Publish(at_ + kPartVectorSize + sealed, false);
    }
    int last = 0;
    if (EVP_EncryptFinal_ex(context, plain + sealed, &last) != 1) return Publish(0, true);
    sealed += static_cast<size_t>(last);
    // A length other than the one End() promised counts as failure.
    Publish(at_ + kPartVectorSize + sealed, at_ + kPartVectorSize + sealed != end_);
}

void PartSealer::Publish(size_t sealedEnd, bool failed) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        sealedEnd_ = sealedEnd;
        failed_ = failed;
    }
    progressed_.notify_all();
}

size_t PartSealer::SealedBeyond(size_t from) {
    if (!started_) return 0;
    std::unique_lock<std::mutex> guard(lock_);
    // The test against end_ lets a caller already at the end return instead of waiting forever.
    progressed_.wait(guard, [&] { return failed_ || sealedEnd_ > from || sealedEnd_ == end_; });
    return failed_ ? 0 : sealedEnd_;
}

} // namespace tesra
