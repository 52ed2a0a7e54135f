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

// The first free "stem (recovered)extension", then "stem (recovered N)
// extension" from N = 2, for the entry `name` of an open folder: the name a
// recovered entry takes when its own is taken. The stem is shortened where
// the whole would not fit a folder.
std::string UniqueRecoveredNameAt(int folder, const std::string& name);

} // namespace tesra
