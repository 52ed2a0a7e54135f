#pragma once

#include <string>

namespace tesra::test {

// The text of a file of the source tree (`relative` to its top), empty when
// it cannot be read.
std::string SourceFileText(const std::string& relative);

} // namespace tesra::test
