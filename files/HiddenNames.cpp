/*
 * Builds hidden names from a dot, random hexadecimal digits and a suffix, and recognises the
 * incomplete and aside forms by the same layout. Both directions share the digit count and suffix
 * constants, so a change to either also changes which existing names are recognised.
 */
#include "files/HiddenNames.h"

#include "platform/RandomBytes.h"
#include "platform/Text.h"

#include <algorithm>

namespace tesra {

namespace {

constexpr size_t kDigits = 16;
const char* const kIncomplete = ".brumet-incomplete";
const char* const kAside = ".brumet-aside";
const char* const kRemoving = ".brumet-removing";

std::string HiddenName(const std::string& suffix) {
    std::string random;
    // Each byte gives two digits, so 8 bytes fill the 16 places.
    RandomBytes(kDigits / 2, random);
    return "." + UpperHex(random) + suffix;
}

bool IsHiddenName(const std::string& name, const std::string& suffix) {
    // The exact length comes first: it keeps the later positions within the name. For
    // ".brumet-aside", 13 characters long, only names of 1 + 16 + 13 = 30 pass.
    if (name.size() != 1 + kDigits + suffix.size() || name[0] != '.' ||
        name.compare(1 + kDigits, std::string::npos, suffix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.begin() + 1 + kDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

} // namespace

std::string HiddenIncompleteName() { return HiddenName(kIncomplete); }
std::string HiddenAsideName() { return HiddenName(kAside); }
std::string HiddenRemovingName() { return HiddenName(kRemoving); }

bool IsHiddenIncompleteName(const std::string& name) { return IsHiddenName(name, kIncomplete); }
bool IsHiddenAsideName(const std::string& name) { return IsHiddenName(name, kAside); }

} // namespace tesra
