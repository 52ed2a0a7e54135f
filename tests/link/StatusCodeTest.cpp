#include "link/StatusCode.h"

#include <gtest/gtest.h>

#include <set>

namespace tesra {
namespace {

TEST(StatusCodeName, NamesTheCodesByTheirFixedNumbers) {
    const struct {
        unsigned number;
        const char* name;
    } cases[] = {
        {0, "OK"},
        {7, "InvalidJson"},
        {21, "InvalidPath"},
        {43, "DifferentObjectWithTheSameNameExists"},
        {55, "UnknownRequest"},
        {62, "OutsideAllowedDirectory"},
        {63, "DestinationOutsideAllowedDirectory"},
        {72, "CannotAccessDirectory"},
        {73, "Last"},
        {74, "Last"},
        {1000, "Last"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusCodeName(c.number), c.name) << c.number;
    }
    EXPECT_EQ(StatusCodeName(StatusCode::FileNotOpenForWrite), "FileNotOpenForWrite");
    EXPECT_EQ(static_cast<unsigned>(StatusCode::FileNotOpenForWrite), 33u);
}

TEST(StatusCodeName, EveryCodeHasItsOwnName) {
    std::set<std::string> names;
    for (unsigned code = 0; code <= static_cast<unsigned>(StatusCode::Last); ++code) {
        names.insert(StatusCodeName(code));
    }
    EXPECT_EQ(names.size(), 74u);
}

} // namespace
} // namespace tesra
