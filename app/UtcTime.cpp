/*
 * Converts between seconds since the epoch and text, in UTC for the record and in local time for
 * people. Zero and empty text both mean "no such time", and failed conversions give the same
 * values.
 */
#include "app/UtcTime.h"

#include <ctime>

namespace tesra {

std::string UtcText(int64_t seconds) {
    if (seconds <= 0) return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32];
    if (::gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return {};
    }
    return text;
}

int64_t SecondsOfUtcText(const std::string& text) {
    std::tm parts{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // Anything left after the "Z" makes the whole text invalid.
    if (end == nullptr || *end != '\0') return 0;
    // timegm reads the parts as UTC; mktime would shift them by the local time zone.
    return static_cast<int64_t>(::timegm(&parts));
}

std::string LocalTimeText(int64_t seconds, int64_t now) {
    if (seconds <= 0) return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    const std::time_t today = static_cast<std::time_t>(now);
    std::tm parts{};
    std::tm nowParts{};
    char text[32];
    if (::localtime_r(&time, &parts) == nullptr || ::localtime_r(&today, &nowParts) == nullptr) {
        return {};
    }
    // The day of the year repeats every year, so the year has to match too.
    const bool sameDay = parts.tm_year == nowParts.tm_year && parts.tm_yday == nowParts.tm_yday;
    if (std::strftime(text, sizeof text, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M", &parts) == 0) {
        return {};
    }
    return text;
}

} // namespace tesra
