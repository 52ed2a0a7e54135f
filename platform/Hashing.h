#pragma once

#include <string>

namespace tesra {

// SHA-256 of the file's content as 64 upper-case hexadecimal digits, read
// in 8192-byte blocks. False (and an empty text) when the path is not a
// regular file that can be read.
bool HashFile(const std::string& path, std::string& out);
// The same for a file already open, read from where it stands.
bool HashDescriptor(int fd, std::string& out);

// SHA-256 of the text's bytes as 64 upper-case hexadecimal digits.
std::string Sha256Hex(const std::string& text);

} // namespace tesra
