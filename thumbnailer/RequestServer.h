#pragma once

namespace tesra {

// Serves thumbnail requests arriving on `socket` until the program closes
// its end (or goes, which closes it): each one is decoded in a fresh process
// forked from this one ahead of it, confined before it reads a byte of the
// source, and stopped by a deadline. This process itself never decodes, so
// nothing a source does reaches the next request.
void ServeThumbnailRequests(int socket);

} // namespace tesra
