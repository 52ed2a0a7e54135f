#include "transfer/PartCipher.h"

#include "platform/RandomBytes.h"

#include <openssl/evp.h>

#include <memory>

namespace tesra {

namespace {

constexpr size_t kVectorSize = kPartVectorSize;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs one whole pass of the cipher over the `size` bytes at `input`,
// writing the result at `output` (which may be `input` itself, never
// partly over it), with room for a block more; `written` is the result's
// length.
bool TransformInto(bool encrypt, const std::string& key, const unsigned char* vector,
                   const unsigned char* input, size_t size, unsigned char* output,
                   size_t& written) {
    written = 0;
    if (!IsUsableFileKey(key)) return false;
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool done =
        context &&
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), vector,
                          encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context.get(), output, &length, input, static_cast<int>(size)) == 1 &&
        EVP_CipherFinal_ex(context.get(), output + length, &finalLength) == 1;
    if (done) written = static_cast<size_t>(length + finalLength);
    return done;
}

// The same into `output` from `offset` on; `output` ends where the result
// ends (at `offset` when the pass fails).
bool Transform(bool encrypt, const std::string& key, const unsigned char* vector,
               const unsigned char* input, size_t size, std::string& output, size_t offset) {
    output.resize(offset + size + kVectorSize);
    size_t written = 0;
    const bool done =
        TransformInto(encrypt, key, vector, input, size,
                      reinterpret_cast<unsigned char*>(output.data()) + offset, written);
    output.resize(offset + written);
    return done;
}

// Whether `size` bytes can be a part: a vector and whole blocks after it.
bool IsPartShape(size_t size) {
    return size > kVectorSize && (size - kVectorSize) % kVectorSize == 0;
}

} // namespace

bool EncryptPart(const std::string& key, const std::string& plain, std::string& cipher) {
    cipher.clear();
    return AppendEncryptedPart(key, plain, cipher);
}

// The vector and the ciphertext are written into one buffer: no copy of
// the part is made to join them.
bool AppendEncryptedPart(const std::string& key, const std::string& plain, std::string& out) {
    const size_t start = out.size();
    std::string vector;
    if (RandomBytes(kVectorSize, vector)) {
        out += vector;
        if (Transform(true, key, Bytes(vector), Bytes(plain), plain.size(), out,
                      start + kVectorSize)) {
            return true;
        }
    }
    out.resize(start);
    return false;
}

bool DecryptPart(const std::string& key, const std::string& cipher, std::string& plain) {
    plain.clear();
    if (!IsPartShape(cipher.size())) return false;
    return Transform(false, key, Bytes(cipher), Bytes(cipher) + kVectorSize,
                     cipher.size() - kVectorSize, plain, 0);
}

bool DecryptPartInPlace(const std::string& key, std::string& part, size_t& plainSize) {
    plainSize = 0;
    if (!IsPartShape(part.size())) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(part.data());
    return TransformInto(false, key, bytes, bytes + kVectorSize, part.size() - kVectorSize,
                         bytes + kVectorSize, plainSize);
}

} // namespace tesra
