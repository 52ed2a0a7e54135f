/*
 * Fills a string with random bytes from OpenSSL; a failure empties it, so no partial result
 * reaches the caller.
 */
#include "platform/RandomBytes.h"

#include <openssl/rand.h>

namespace tesra {

bool RandomBytes(size_t count, std::string& out) {
    out.assign(count, '\0');
    if (count == 0) {
        return true;
    }
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace tesra
