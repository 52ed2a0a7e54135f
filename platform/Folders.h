#pragma once

#include <string>

namespace tesra {

// Creates the folder with every missing ancestor. True when a folder is
// there afterwards (made now or before); false for invalid text, for
// something else in the way, or when it cannot be made.
bool MakeFolderTree(const std::string& path);

} // namespace tesra
