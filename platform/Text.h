#pragma once

#include <string>

namespace tesra {

// The ASCII letters a to z upper-cased; every other byte as it is.
std::string AsciiUpper(std::string text);

// Bytes as upper-case hexadecimal digits, two a byte.
std::string UpperHex(const std::string& bytes);

} // namespace tesra
