#pragma once

#include <string>

namespace tesra {

// The first free name "stem copy (N)extension" in the same folder as the
// path, N counting from 1.
std::string UniqueCopyName(const std::string& path);
// "stem copy (N)extension" for a name.
std::string NumberedCopyName(const std::string& name, unsigned long n);
// The same for the entry `name` of an open folder; the free name alone.
std::string UniqueCopyNameAt(int folder, const std::string& name);

// A fresh name for a file in the making, beside its destination: short
// enough for any folder, and one that listings never show.
std::string HiddenPartialName();

} // namespace tesra
