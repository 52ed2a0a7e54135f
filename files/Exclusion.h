#pragma once

#include <string>

namespace tesra {

// Names hidden from listings: the program's own ".brumet" folder and the
// platform's system folders and files, in any letter case.
extern const char* const ExclusionPattern;

// Whether the last element of an entry's path matches the pattern anywhere.
bool IsExcluded(const std::string& name);

} // namespace tesra
