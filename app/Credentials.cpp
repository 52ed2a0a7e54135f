/*
 * Derives two SHA-256 digests from a typed password, makes random storage identities and turns
 * hexadecimal text back into bytes.
 */
#include "app/Credentials.h"

#include "platform/Hashing.h"
#include "platform/RandomBytes.h"
#include "platform/Text.h"

namespace tesra {

namespace {

// Takes either case, so 'b' and 'B' both give 11; -1 marks a character that is no digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string PasswordDigest(const std::string& password) { return Sha256Hex(password); }

std::string FileKeyFromPassword(const std::string& password) {
    return Sha256Hex(std::string(password.rbegin(), password.rend()));
}

std::string GenerateStorageId() {
    std::string bytes;
    return RandomBytes(16, bytes) ? UpperHex(bytes) : std::string();
}

bool DecodeHex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0) return false;
    // Built aside, so that a bad pair late in the text leaves bytes empty, not half filled.
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // "4F" gives 4 * 16 + 15 = 79.
        out += static_cast<char>(high * 16 + low);
    }
    bytes = std::move(out);
    return true;
}

} // namespace tesra
