#pragma once

#include <cstdint>
#include <string>

namespace tesra::test {

// A PNG that declares `side` x `side` grey pixels but holds only its first
// rows: small on disk, huge once decoded.
std::string DeclaredHugePng(uint32_t side);

} // namespace tesra::test
