#include "files/Exclusion.h"

#include <regex>

namespace tesra {

const char* const ExclusionPattern =
    "(.*)\\.(BRUMET)|SYSTEM VOLUME INFORMATION|RECYCLE.BIN|DESKTOP.INI";

namespace {

const std::regex& CompiledPattern() {
    // Compiled once; matching with a const regex is safe from any thread.
    static const std::regex pattern(ExclusionPattern, std::regex::ECMAScript);
    return pattern;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace

bool IsExcluded(const std::string& name) {
    return std::regex_search(AsciiUpper(name), CompiledPattern());
}

} // namespace tesra
