#include "files/Exclusion.h"

#include <gtest/gtest.h>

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

// The pattern's text, written out here rather than taken from the code.
const char kPatternText[] = R"((.*)\.(BRUMET)|SYSTEM VOLUME INFORMATION|RECYCLE.BIN|DESKTOP.INI)";

TEST(IsExcluded, PatternIsTheFixedText) { EXPECT_STREQ(ExclusionPattern, kPatternText); }

// Near misses, decided by hand: "." is one character but never a line
// break, and the test works on bytes.
TEST(IsExcluded, DecidesNearMissesByHand) {
    const struct {
        const char* name;
        bool excluded;
    } cases[] = {
        {"recycle\rbin", false},
        {"recycle\r\nbin", false},
        {"RECYCLEbin", false},
        {"RECYCLERECYCLE.BIN", true},
        {"desktopdesktop?ini", true},
        {".brumetx", true},
        {"a\n.brumet", true},
        {"recycle\xc3\xa9"
         "bin",
         false},
        {"recycle\xe9"
         "bin",
         true},
        {"desktop.inI", true},
        {"Desktop..ini", false},
        {"system volume informatio", false},
        {"brumet.", false},
        {"x.brume", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExcluded(c.name), c.excluded) << c.name;
}

// The test is written by hand for speed: it must decide every name exactly as
// the pattern's text does when searched in the upper-cased name.
TEST(IsExcluded, DecidesAsThePatternTextDoes) {
    const std::regex pattern(kPatternText, std::regex::ECMAScript);
    const auto byPattern = [&](std::string name) {
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return std::regex_search(name, pattern);
    };
    // Random names over an alphabet that makes near-misses likely.
    const std::string alphabet = "RECYLBINDSKTOPUMV.\n\r\xe9 ";
    std::mt19937 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        const size_t length = random() % 14;
        for (size_t j = 0; j < length; ++j)
            name += alphabet[random() % alphabet.size()];
        for (const char* seed : {"RECYCLE", "DESKTOP", ".BRUMET"}) {
            if (random() % 3 == 0) name.insert(random() % (name.size() + 1), seed);
        }
        EXPECT_EQ(IsExcluded(name), byPattern(name)) << name;
    }
}

} // namespace
} // namespace tesra
