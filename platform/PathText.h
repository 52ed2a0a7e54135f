#pragma once

#include <string_view>

namespace tesra {

// Whether a path text may reach a file-system call: valid UTF-8 and no zero
// byte (the kernel would silently cut the path at one).
bool IsValidPathText(std::string_view text);

} // namespace tesra
