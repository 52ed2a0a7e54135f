/*
 * Converts between bytes and base64 through OpenSSL's block functions, sizing the buffers first
 * and trimming them to the real length after.
 */
#include "platform/Base64.h"

#include <openssl/evp.h>

namespace tesra {

std::string Base64Encode(const std::string& bytes) {
    // The extra byte takes the NUL that EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, of
    // which 8 are kept.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    // Ruling out empty text also makes the look at the last two characters below valid.
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes.assign(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    // The decoder counts the padding as bytes.
    size_t padding = 0;
    if (text[text.size() - 1] == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    // "TQ==" decodes to length 3 with padding 2, so one byte stays.
    bytes.resize(static_cast<size_t>(length) - padding);
    return true;
}

} // namespace tesra
