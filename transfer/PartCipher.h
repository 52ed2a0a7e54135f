#pragma once

#include <string>

namespace tesra {

// The enciphered part of a chunked transfer: a fresh 16-byte initialisation
// vector, then the AES-256-CBC ciphertext (PKCS#7 padding) of the plain
// bytes, under the first 32 bytes of the account's file key.

constexpr size_t kFileKeySize = 32;

// Whether a file key can encipher parts (at least 32 bytes).
inline bool IsUsableFileKey(const std::string& key) { return key.size() >= kFileKeySize; }

bool EncryptPart(const std::string& key, const std::string& plain, std::string& cipher);
// The same, appended to `out` (behind a frame's length bytes, say); `out` is
// left as it was when enciphering fails.
bool AppendEncryptedPart(const std::string& key, const std::string& plain, std::string& out);
// False for a part that does not decipher: fewer than 16 bytes, a
// ciphertext that is empty or not whole blocks, a bad padding.
bool DecryptPart(const std::string& key, const std::string& cipher, std::string& plain);

} // namespace tesra
