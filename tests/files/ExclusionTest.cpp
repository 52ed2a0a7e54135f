#include "files/Exclusion.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
} // namespace tesra
