#pragma once

#include <string>

namespace tesra {

// The first free name "stem copy (N)extension" in the same folder as the
// path, N counting from 1.
std::string UniqueCopyName(const std::string& path);

} // namespace tesra
