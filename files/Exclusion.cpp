#include "files/Exclusion.h"

#include "platform/Text.h"

namespace tesra {

const char* const ExclusionPattern =
    "(.*)\\.(BRUMET)|SYSTEM VOLUME INFORMATION|RECYCLE.BIN|DESKTOP.INI";

namespace {

// Whether `text` holds `before`, then any one byte but a line break (what the
// pattern's "." matches), then `after`.
bool HoldsAround(const std::string& text, const std::string& before, const std::string& after) {
    for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const size_t gap = at + before.size();
        if (gap < text.size() && text[gap] != '\n' && text[gap] != '\r' &&
            text.compare(gap + 1, after.size(), after) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// The pattern above, matched by hand: a listing tests every entry, and a
// general regular-expression engine made that test a large part of the
// listing's time.
bool IsExcluded(const std::string& name) {
    const std::string upper = AsciiUpper(name);
    return upper.find(".BRUMET") != std::string::npos ||
           upper.find("SYSTEM VOLUME INFORMATION") != std::string::npos ||
           HoldsAround(upper, "RECYCLE", "BIN") || HoldsAround(upper, "DESKTOP", "INI");
}

} // namespace tesra
