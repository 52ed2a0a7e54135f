#include "files/Exclusion.h"

#include "link/Text.h"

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

} // namespace

bool IsExcluded(const std::string& name) {
    return std::regex_search(AsciiUpper(name), CompiledPattern());
}

} // namespace tesra
