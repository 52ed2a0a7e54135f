#pragma once

#include <string>

namespace tesra {

// Bytes from the cryptographic random source; false when it fails.
bool RandomBytes(size_t count, std::string& out);

} // namespace tesra
