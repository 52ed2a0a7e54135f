#pragma once

#include <cstdint>
#include <string>

namespace tesra {

// Times as the program writes them for scripts: "2026-12-16T04:05:06Z".
// Empty for 0 (no such time).
std::string UtcText(int64_t seconds);
// 0 for text that is not such a time.
int64_t SecondsOfUtcText(const std::string& text);
// A time for a person, in local time: "14:05:06" today, else "2026-12-16 14:05".
std::string LocalTimeText(int64_t seconds, int64_t now);

} // namespace tesra
