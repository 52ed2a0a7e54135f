#pragma once

#include <string>

namespace tesra {

// Name operations on the last element of a path. A path ending in a
// separator has the last element ".". The extension runs from the last dot
// of the name (".profile" is all extension); "." and ".." have none.
std::string GetFileName(const std::string& path);
std::string GetExtension(const std::string& path);
std::string GetStem(const std::string& path);
std::string GetPathWithoutExtension(const std::string& path);
std::string GetParentPath(const std::string& path);

} // namespace tesra
