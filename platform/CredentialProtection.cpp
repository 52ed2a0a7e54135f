/*
 * Seals texts into a printable form and opens them again. Both directions go through LoadKey,
 * which reads the secret file and derives the key anew on each call, so the object keeps nothing
 * but the file's path. Only Protect may create the secret: a new one could not open values sealed
 * earlier. If the secret, the machine identity or the real user id changes, so does the key, and
 * earlier values no longer open.
 */
#include "platform/CredentialProtection.h"

#include "platform/Base64.h"
#include "platform/FileDescriptor.h"
#include "platform/Flush.h"
#include "platform/Folders.h"
#include "platform/RandomBytes.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

const std::string kPrefix = "protected:v1:";
// Both the exact length of the secret file and the length of the derived key, which must be 32
// bytes for AES-256.
constexpr size_t kSecretSize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Empty when the file cannot be read. The salt is then only ":1000" for user id 1000, which gives
// another key than with the identity present.
std::string MachineIdentity() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    return id;
}

bool DeriveKey(const std::string& secret, std::string& key) {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    const std::string salt = MachineIdentity() + ":" + std::to_string(::getuid());
    // Part of the derivation, like the salt: changing this text makes every value sealed so far
    // impossible to open.
    const std::string info = "brumet credentials v1";
    key.assign(kSecretSize, '\0');
    // Goes into EVP_PKEY_derive as the room available and comes back as the bytes written, which
    // is why it is compared at the end.
    size_t length = key.size();
    const auto bytes = [](const std::string& s) {
        return reinterpret_cast<const unsigned char*>(s.data());
    };
    return context && EVP_PKEY_derive_init(context.get()) == 1 &&
           EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_salt(context.get(), bytes(salt), salt.size()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_key(context.get(), bytes(secret), secret.size()) == 1 &&
           EVP_PKEY_CTX_add1_hkdf_info(context.get(), bytes(info), info.size()) == 1 &&
           EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(key.data()), &length) ==
               1 &&
           length == kSecretSize;
}

bool ReadSecret(const std::string& path, std::string& secret) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    secret = content.str();
    // The size is the only test: a missing file reads as empty and fails here just as a truncated
    // one does.
    return secret.size() == kSecretSize;
}

bool WriteNewSecret(const std::string& path, std::string& secret) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!MakeFolderTree(folder)) return false;
    ::chmod(folder.c_str(), 0700);
    if (!RandomBytes(kSecretSize, secret)) return false;
    // Written and flushed under another name first, so that ReadSecret never finds a partly
    // written secret at `path`.
    const std::string temporary = path + ".new";
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsValid() ||
        ::write(file.Get(), secret.data(), secret.size()) != static_cast<ssize_t>(secret.size()) ||
        ::fsync(file.Get()) != 0 || !file.Reset()) {
        ::unlink(temporary.c_str());
        return false;
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0 && FlushParentFolder(path);
}

bool Seal(const std::string& key, const std::string& plain, std::string& sealed) {
    std::string nonce;
    CipherContext context(EVP_CIPHER_CTX_new());
    // GCM must not use a nonce twice under one key, so each call draws a new one; sealing the same
    // text twice therefore gives different results.
    if (!context || !RandomBytes(kNonceSize, nonce)) return false;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.data());
    std::string cipher(plain.size(), '\0');
    std::string tag(kTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    // The ciphertext is as long as the plain text, and the tag exists only after the final step,
    // so it is fetched last.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes, nonceBytes) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipher.data()) + length,
                            &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
        return false;
    }
    // Open cuts the parts by these fixed sizes: 5 plain bytes become 12 + 5 + 16 = 33, which
    // Protect turns into 44 base64 characters after the prefix.
    sealed = nonce + cipher + tag;
    return true;
}

bool Open(const std::string& key, const std::string& sealed, std::string& plain) {
    // Keeps the length subtraction below from wrapping around.
    if (sealed.size() < kNonceSize + kTagSize) return false;
    const std::string nonce = sealed.substr(0, kNonceSize);
    const std::string cipher = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    std::string tag = sealed.substr(sealed.size() - kTagSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    std::string out(cipher.size(), '\0');
    int length = 0;
    int finalLength = 0;
    // The tag must be set before the final step, which checks it. Until that succeeds the bytes
    // stay in `out`, so a wrong key or altered text leaves `plain` untouched.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                            &finalLength) != 1) {
        return false;
    }
    plain = out;
    return true;
}

} // namespace

CredentialProtection::CredentialProtection(std::string keyFile) : keyFile_(std::move(keyFile)) {}

bool CredentialProtection::IsProtected(const std::string& text) {
    return text.compare(0, kPrefix.size(), kPrefix) == 0;
}

bool CredentialProtection::LoadKey(bool create, std::string& key) const {
    std::string secret;
    // With `create`, a secret that is absent, unreadable or of the wrong size is replaced by a new
    // one.
    if (!ReadSecret(keyFile_, secret) && !(create && WriteNewSecret(keyFile_, secret))) {
        return false;
    }
    return DeriveKey(secret, key);
}

std::string CredentialProtection::Protect(const std::string& plain) const {
    std::string key;
    std::string sealed;
    // The empty value is turned away first, so it never creates a secret file.
    if (plain.empty() || !LoadKey(true, key) || !Seal(key, plain, sealed)) {
        return std::string();
    }
    return kPrefix + Base64Encode(sealed);
}

bool CredentialProtection::Unprotect(const std::string& text, std::string& plain) const {
    plain.clear();
    std::string sealed;
    std::string key;
    // The prefix test must come first: substr throws when the text is shorter than the prefix.
    return IsProtected(text) && Base64Decode(text.substr(kPrefix.size()), sealed) &&
           LoadKey(false, key) && Open(key, sealed, plain);
}

} // namespace tesra
