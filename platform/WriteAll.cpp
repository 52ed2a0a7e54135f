/*
 * Repeats write until the whole buffer is taken.
 */
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace tesra {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since retrying it could loop forever.
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace tesra
