#include "files/Exclusion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>

namespace tesra {
namespace {

TEST(IsExcluded, HidesTheProgramsFolderAndSystemNamesInAnyCase) {
    for (const char* name : {".brumet", ".BRUMET", "report.brumet.bak", "x.Brumet", "desktop.ini",
                             "Desktop.INI", "desktopXini", "$Recycle.Bin", "RECYCLE_BIN",
                             "System Volume Information", "my system volume information copy"}) {
        EXPECT_TRUE(IsExcluded(name)) << name;
    }
}

TEST(IsExcluded, ListsEverythingElse) {
    for (const char* name : {"brumet", "brumet.txt", "Photos", "desktop", "ini", "recyclebin",
                             "desktop.in", "desktop\nini", "System Volume", ""}) {
        EXPECT_FALSE(IsExcluded(name)) << name;
    }
}

TEST(IsExcluded, PatternIsTheFixedText) { EXPECT_EQ(std::strlen(ExclusionPattern), 64u); }

// The test is written by hand for speed: it must decide every name exactly as
// the pattern does when searched in the upper-cased name.
TEST(IsExcluded, DecidesAsThePatternDoes) {
    const std::regex pattern(ExclusionPattern, std::regex::ECMAScript);
    const auto byPattern = [&](std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return std::regex_search(name, pattern);
    };
    std::vector<std::string> names = {"recycle\rbin", "recycle\r\nbin", "RECYCLEbin",
                                      "RECYCLERECYCLE.BIN", "desktopdesktop?ini", ".brumetx",
                                      "a\n.brumet", "recycle\xc3\xa9" "bin", "recycle\xe9" "bin",
                                      "desktop.inI", "Desktop..ini", "system volume informatio"};
    // Random names over an alphabet that makes near-misses likely.
    const std::string alphabet = "RECYLBINDSKTOPUMV.\n\r\xe9 ";
    std::mt19937 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        const size_t length = random() % 14;
        for (size_t j = 0; j < length; ++j) name += alphabet[random() % alphabet.size()];
        for (const char* seed : {"RECYCLE", "DESKTOP", ".BRUMET"}) {
            if (random() % 3 == 0) name.insert(random() % (name.size() + 1), seed);
        }
        names.push_back(name);
    }
    for (const auto& name : names) EXPECT_EQ(IsExcluded(name), byPattern(name)) << name;
}

} // namespace
} // namespace tesra
