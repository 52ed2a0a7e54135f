#pragma once

#include <string>

namespace tesra {

// Standard base64 with padding, as HTTP's Basic credentials and the sealed
// settings write it.
std::string Base64Encode(const std::string& bytes);
// False for text that is not whole base64.
bool Base64Decode(const std::string& text, std::string& bytes);

} // namespace tesra
