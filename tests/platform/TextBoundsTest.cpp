/*
 * Checks two ways of bounding text: ShownText drops control characters, line separators and
 * malformed UTF-8 and limits characters, while Excerpt limits bytes and appends the full length.
 */
#include "platform/TextBounds.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

TEST(ShownText, IsOneLineOfBoundedLength) {
    const struct {
        std::string text;
        // Counted in characters, not bytes: with 2, three two-byte letters give two, four bytes
        // long.
        size_t max;
        std::string shown;
    } cases[] = {
        {"plain", 500, "plain"},
        {"two\nlines\r\n", 500, "twolines"},
        {std::string("a\0b\x1b[31mc\x7f", 11), 500, "ab[31mc"},
        {"C1 \xc2\x85 and \xc2\x9b gone", 500, "C1  and  gone"},
        {"line\xe2\x80\xa8separator\xe2\x80\xa9", 500, "lineseparator"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 500,
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"bad \xff\xc3( \xe2\x82 \xed\xa0\x80 \xc0\xaf!", 500, "bad (   !"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},
        {"abcdef", 3, "abc"},
        {"", 500, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownText(c.text, c.max), c.shown) << c.text;
}

TEST(Excerpt, CutsBetweenCharactersAndSaysHowLongTheTextWas) {
    EXPECT_EQ(Excerpt("short", 10), "short");
    EXPECT_EQ(Excerpt("0123456789", 10), "0123456789");
    EXPECT_EQ(Excerpt("0123456789abc", 10), "0123456789... (13 bytes in all)");
    // A cut at byte 3 would split the two-byte letter, so only 2 bytes stay.
    EXPECT_EQ(Excerpt("ab\xc3\xa9z", 3), "ab... (5 bytes in all)");
    // The note comes on top of the limit: "... (1048576 bytes in all)" takes 26 bytes.
    EXPECT_EQ(Excerpt(std::string(1 << 20, 'x'), 1024).size(), 1024 + 26u);
}

} // namespace
} // namespace tesra
