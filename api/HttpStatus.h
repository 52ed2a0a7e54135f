#pragma once

#include <string>

namespace tesra {

// 200 to 208 and 226.
bool IsSuccessStatus(int status);

// The log text of an HTTP status, such as "NotFound (404)"; "Last" for a
// number not in the table.
std::string HttpStatusName(int status);

} // namespace tesra
