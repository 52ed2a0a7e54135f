// Enciphered parts as a client sends them: any bytes under any key either
// decipher or are refused, and what the program enciphers deciphers back.
#include "fuzz/FuzzCheck.h"
#include "transfer/PartCipher.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte gives the key's length (0 to 63), the key follows, the
    // rest is the part.
    const size_t keySize = data[0] % 64;
    if (size < 1 + keySize) return 0;
    const std::string key(reinterpret_cast<const char*>(data + 1), keySize);
    const std::string part(reinterpret_cast<const char*>(data + 1 + keySize), size - 1 - keySize);

    std::string plain = "left over";
    if (tesra::DecryptPart(key, part, plain)) {
        FUZZ_CHECK(tesra::IsUsableFileKey(key));
        FUZZ_CHECK(plain.size() < part.size() - 16);
        FUZZ_CHECK(plain.size() + 32 >= part.size());
    } else {
        FUZZ_CHECK(plain.empty());
    }

    std::string cipher;
    FUZZ_CHECK(tesra::EncryptPart(key, part, cipher) == tesra::IsUsableFileKey(key));
    if (!cipher.empty()) {
        std::string back;
        FUZZ_CHECK(tesra::DecryptPart(key, cipher, back));
        FUZZ_CHECK(back == part);
    }
    return 0;
}
