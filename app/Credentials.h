#pragma once

#include <string>

namespace tesra {

// What the sign-in page derives from the typed password: the digest the
// service's sign-in expects, and the file key of part transfers (the digest
// of the password's bytes in reverse order). Both 64 upper-case hex digits.
std::string PasswordDigest(const std::string& password);
std::string FileKeyFromPassword(const std::string& password);

// A new storage identity: 32 upper-case hexadecimal digits from the
// cryptographic random source (empty if the source fails).
std::string GenerateStorageId();

// Hexadecimal text to bytes, two digits a byte; false (and nothing) for
// text that is not hexadecimal or has an odd length.
bool DecodeHex(const std::string& text, std::string& bytes);

} // namespace tesra
