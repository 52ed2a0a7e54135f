#pragma once

#include <string>

namespace tesra {

// The path of an entry inside a folder.
std::string ChildPath(const std::string& folder, const std::string& name);

} // namespace tesra
