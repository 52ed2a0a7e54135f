#include "transfer/PartCipher.h"

#include "platform/RandomBytes.h"

#include <openssl/evp.h>

#include <memory>

namespace tesra {

namespace {

constexpr size_t kVectorSize = 16;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs one whole pass of the cipher over `input` into `output`.
bool Transform(bool encrypt, const std::string& key, const unsigned char* vector,
               const unsigned char* input, size_t size, std::string& output) {
    if (!IsUsableFileKey(key)) return false;
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    output.resize(size + kVectorSize);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int length = 0;
    int finalLength = 0;
    const bool done =
        context &&
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), vector,
                          encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context.get(), out, &length, input, static_cast<int>(size)) == 1 &&
        EVP_CipherFinal_ex(context.get(), out + length, &finalLength) == 1;
    output.resize(done ? static_cast<size_t>(length + finalLength) : 0);
    return done;
}

} // namespace

bool EncryptPart(const std::string& key, const std::string& plain, std::string& cipher) {
    std::string vector;
    std::string body;
    if (!RandomBytes(kVectorSize, vector) ||
        !Transform(true, key, Bytes(vector), Bytes(plain), plain.size(), body)) {
        return false;
    }
    cipher = vector + body;
    return true;
}

bool DecryptPart(const std::string& key, const std::string& cipher, std::string& plain) {
    plain.clear();
    if (cipher.size() <= kVectorSize || (cipher.size() - kVectorSize) % kVectorSize != 0) {
        return false;
    }
    return Transform(false, key, Bytes(cipher), Bytes(cipher) + kVectorSize,
                     cipher.size() - kVectorSize, plain);
}

} // namespace tesra
