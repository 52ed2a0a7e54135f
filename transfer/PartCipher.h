#pragma once

#include <string>

namespace tesra {

// The enciphered part of a chunked transfer: a fresh 16-byte initialisation
// vector, then the AES-256-CBC ciphertext (PKCS#7 padding) of the plain
// bytes, under the first 32 bytes of the account's file key.

constexpr size_t kFileKeySize = 32;
// The initialisation vector that opens every part.
constexpr size_t kPartVectorSize = 16;

// Whether a file key can encipher parts (at least 32 bytes).
inline bool IsUsableFileKey(const std::string& key) { return key.size() >= kFileKeySize; }

bool EncryptPart(const std::string& key, const std::string& plain, std::string& cipher);
// The same, appended to `out` (behind a frame's length bytes, say); `out` is
// left as it was when enciphering fails.
bool AppendEncryptedPart(const std::string& key, const std::string& plain, std::string& out);
// False for a part that does not decipher: fewer than 16 bytes, a
// ciphertext that is empty or not whole blocks, a bad padding.
bool DecryptPart(const std::string& key, const std::string& cipher, std::string& plain);
// The same, deciphered where it lies: the plain bytes are then the
// `plainSize` bytes that follow the vector in `part`. `part` is left
// unusable when it fails.
bool DecryptPartInPlace(const std::string& key, std::string& part, size_t& plainSize);

} // namespace tesra
