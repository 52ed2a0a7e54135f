/*
 * Pins how JSON text is read, checked, changed and written back. The read tests run tables of
 * values through a document with one member and compare both the result and the output argument,
 * since a failed read must reset that argument. The parse tests cover the accepted grammar, deep
 * nesting, the memory bound and repeated names. The write tests compare whole texts, so
 * indentation, escaping and member order are all fixed. The last test sends a small record through
 * text and back.
 */
#include "link/JsonDocument.h"
#include "link/IJson.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

// The value is pasted in as raw JSON, so a string in the tables carries its own quotes.
std::string ValueDocument(const std::string& value) { return "{\"v\": " + value + "}"; }

TEST(JsonDocumentRead, TextMembers) {
    const struct {
        std::string value;
        bool present;
        std::string text;
    } cases[] = {
        {"\"abc\"", true, "abc"},
        {"42", true, "42"},
        {"-7", true, "-7"},
        {"2147483647", true, "2147483647"},
        {"-2147483648", true, "-2147483648"},
        {"2147483648", false, ""},
        {"4294967296", false, ""},
        {"1.5", false, ""},
        {"true", false, ""},
        {"null", false, ""},
        {"\"\"", false, ""},
        {"\"a\\u0000b\"", true, "a"},
        {"[\"a\"]", false, ""},
        {"{\"a\": \"b\"}", false, ""},
    };
    for (const auto& c : cases) {
        JsonDocument document;
        ASSERT_TRUE(document.Parse(ValueDocument(c.value)));
        // A value no case expects, so a failed read that leaves the output alone is caught.
        std::string out = "stale";
        EXPECT_EQ(document.GetString("v", out), c.present) << c.value;
        EXPECT_EQ(out, c.text) << c.value;
        EXPECT_EQ(document.GetString("v"), c.text) << c.value;
    }
    // A document that was never parsed must answer reads like one without the member.
    JsonDocument empty;
    std::string out = "stale";
    EXPECT_FALSE(empty.GetString("v", out));
    EXPECT_EQ(out, "");
}

TEST(JsonDocumentRead, FlagMembers) {
    const struct {
        std::string value;
        bool present;
        bool flag;
    } cases[] = {
        {"true", true, true},      {"false", true, false}, {"\"1\"", true, true},
        {"\"true\"", true, false}, {"\"0\"", true, false}, {"1", true, true},
        {"2", true, false},        {"0", true, false},     {"1.0", false, false},
        {"null", false, false},    {"[1]", false, false},
    };
    // Of the strings and whole numbers here, only 1 gives true; the string "true" is present but
    // reads as false. A fraction such as 1.0 counts as absent.
    for (const auto& c : cases) {
        JsonDocument document;
        ASSERT_TRUE(document.Parse(ValueDocument(c.value)));
        // Starts as the opposite of the expected flag, so the read has to write it even when the
        // member is absent.
        bool out = !c.flag;
        EXPECT_EQ(document.GetBool("v", out), c.present) << c.value;
        EXPECT_EQ(out, c.flag) << c.value;
    }
    EXPECT_FALSE(JsonDocument().GetBool("v"));
}

TEST(JsonDocumentRead, UnsignedMembers) {
    const struct {
        std::string value;
        bool present;
        uint32_t number;
    } cases[] = {
        {"5", true, 5},
        {"-5", true, 4294967291u},
        {"\" 12x\"", true, 12},
        {"\"-5\"", true, 4294967291u},
        {"\"x\"", false, 0},
        {"\"\"", false, 0},
        {"\"99999999999\"", false, 0},
        {"1.5", false, 0},
        {"true", false, 0},
        {"4294967296", false, 0},
    };
    // Negative numbers wrap modulo 2^32: -5 becomes 4294967296 - 5 = 4294967291, as a number and
    // as a string. A string may have a leading blank and trailing text, so " 12x" gives 12, but
    // one without digits or beyond the range is absent.
    for (const auto& c : cases) {
        JsonDocument document;
        ASSERT_TRUE(document.Parse(ValueDocument(c.value)));
        uint32_t out = 77;
        EXPECT_EQ(document.GetUint("v", out), c.present) << c.value;
        EXPECT_EQ(out, c.number) << c.value;
    }
}

TEST(JsonDocumentRead, ArraysAndNonObjectRoots) {
    JsonDocument document;
    ASSERT_TRUE(document.Parse("{\"paths\": [], \"path\": \"x\"}"));
    EXPECT_TRUE(document.HasArray("paths"));
    EXPECT_FALSE(document.HasArray("path"));
    EXPECT_FALSE(document.HasArray("missing"));

    // A root that is not an object has no members and never crashes a read.
    for (const char* text : {"[1, 2]", "5", "\"text\"", "true"}) {
        JsonDocument other;
        ASSERT_TRUE(other.Parse(text)) << text;
        EXPECT_FALSE(other.IsObject());
        EXPECT_EQ(other.GetString("requestType"), "");
        EXPECT_FALSE(other.GetBool("v"));
        EXPECT_EQ(other.GetUint("v"), 0u);
        EXPECT_FALSE(other.HasArray("paths"));
        // Removing must tolerate such a root too; the check is that the call returns.
        other.RemoveMember("v");
    }
}

TEST(JsonDocumentParse, AcceptsStandardJsonUpToTheFirstZeroByte) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"{}", true},
        {"  {\"a\": 1}\n\t ", true},
        {std::string("{\"a\": 1}\0garbage", 16), true},
        {std::string("\0{}", 3), false},
        {"", false},
        {"null", false},
        {"{} x", false},
        {"{\"a\": 1,}", false},
        {"{'a': 1}", false},
        {"{\"a\": NaN}", false},
        {"{\"a\": 1} // comment", false},
        {"{\"a\": ", false},
        {"[1, 2]", true},
    };
    // A zero byte ends the text, so one at the very start leaves nothing to parse and fails. A
    // root of null is refused although it is valid JSON, while an array root is accepted.
    for (const auto& c : cases) {
        JsonDocument document;
        EXPECT_EQ(document.Parse(c.text), c.valid) << c.text;
    }
    JsonDocument document;
    // The second object lies behind the zero byte and must not change the value read.
    ASSERT_TRUE(document.Parse(std::string("{\"a\": \"b\"}\0{\"a\": \"c\"}", 20)));
    EXPECT_EQ(document.GetString("a"), "b");
}

TEST(JsonDocumentParse, SurvivesDeeplyNestedInput) {
    // At a million levels, code that recursed once per level could exhaust the stack, while
    // parsing or while freeing the values. The unclosed text below takes the same depth through
    // the failure path.
    const size_t depth = 1000000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    JsonDocument document;
    EXPECT_TRUE(document.Parse(text));
    EXPECT_FALSE(document.IsObject());
    EXPECT_FALSE(document.Parse(std::string(depth, '[')));
}

// What a text may cost to parse is bounded; a document that stopped at the
// bound is no document, and the same object parses the next text.
TEST(JsonDocumentParse, StopsAtItsMemoryBound) {
    const size_t frame = 16 * 1024 * 1024;
    std::string zeros = "[0";
    // Here i is the length so far. Each pass adds two bytes, giving 8388607 zeros in a text one
    // byte short of 16 MiB.
    for (size_t i = 2; i + 3 < frame; i += 2)
        zeros += ",0";
    zeros += "]";
    // Nearly as long as the array of zeros but a single value, which shows that the bound concerns
    // what parsing builds rather than the length of the text.
    const std::string longString = "{\"a\": \"" + std::string(frame - 16, 'x') + "\"}";
    const struct {
        std::string name;
        std::string text;
        bool tooLarge;
    } cases[] = {
        {"brackets", std::string(frame, '['), true},
        {"eight million values", zeros, true},
        {"one string of 16 MiB", longString, false},
        {"small", "{\"a\": [1, 2, {\"b\": \"c\"}]}", false},
    };
    for (const auto& c : cases) {
        JsonDocument document;
        EXPECT_EQ(document.Parse(c.text), !c.tooLarge) << c.name;
        EXPECT_EQ(document.TooLarge(), c.tooLarge) << c.name;
        // Reuses the object that may just have hit the bound: the next parse must succeed and
        // clear the flag.
        EXPECT_TRUE(document.Parse(R"({"after": "1"})")) << c.name;
        EXPECT_FALSE(document.TooLarge()) << c.name;
        EXPECT_EQ(document.GetString("after"), "1") << c.name;
    }
}

TEST(JsonDocumentParse, TellsAMemberNamedTwiceAnywhere) {
    const struct {
        const char* text;
        bool repeated;
    } cases[] = {
        {R"({"a": 1, "b": 2})", false},
        {R"({"a": 1, "a": 1})", true},
        {R"({"a": {"b": 1}, "b": {"a": 1}})", false},
        {R"({"paths": [{"path": "/x"}, {"path": "/y", "path": "/z"}]})", true},
        {R"({"a": {"b": {"c": 1, "c": 2}}})", true},
        {R"({"a\u0000x": 1, "a\u0000y": 2})", false},
        {R"({"a\u0000x": 1, "a\u0000x": 2})", true},
        {R"([{"a": 1}, {"a": 1}])", false},
    };
    for (const auto& c : cases) {
        JsonDocument document;
        ASSERT_TRUE(document.Parse(c.text)) << c.text;
        EXPECT_EQ(document.HasRepeatedMember(), c.repeated) << c.text;
    }
}

TEST(JsonDocumentWrite, IndentsFourBlanksPerLevelWithoutFinalLineBreak) {
    JsonDocument one;
    one.AddMember("a", "b");
    EXPECT_EQ(one.Serialize(), "{\n    \"a\": \"b\"\n}");

    EXPECT_EQ(JsonDocument().Serialize(), "{}");

    JsonDocument nested;
    nested.AddMember("status", "OK");
    JsonValue items(rapidjson::kArrayType);
    JsonValue item(rapidjson::kObjectType);
    // The string and the member take their memory from the document's own allocator, so they live
    // as long as the tree they end up in.
    item.AddMember("name", JsonValue("x", nested.Allocator()), nested.Allocator());
    items.PushBack(item, nested.Allocator());
    items.PushBack(JsonValue(rapidjson::kObjectType), nested.Allocator());
    nested.AddMember("paths", items);
    JsonValue empty(rapidjson::kArrayType);
    nested.AddMember("none", empty);
    EXPECT_EQ(nested.Serialize(), "{\n"
                                  "    \"status\": \"OK\",\n"
                                  "    \"paths\": [\n"
                                  "        {\n"
                                  "            \"name\": \"x\"\n"
                                  "        },\n"
                                  "        {}\n"
                                  "    ],\n"
                                  "    \"none\": []\n"
                                  "}");
}

TEST(JsonDocumentWrite, EscapesOnlyWhatJsonRequires) {
    JsonDocument document;
    // The quote, the backslash and the control characters are escaped; the slash and the two UTF-8
    // bytes pass through unchanged.
    document.AddMember("t", "q\"b\\c\x01/\xC3\xA9\n");
    EXPECT_EQ(document.Serialize(), "{\n    \"t\": \"q\\\"b\\\\c\\u0001/\xC3\xA9\\n\"\n}");
}

TEST(JsonDocumentWrite, KeepsInsertionOrderAndDuplicateNames) {
    JsonDocument document;
    document.AddMember("a", "1");
    document.AddMember("b", "2");
    document.AddMember("c", "3");
    // Adding doesn't look for an existing name. To replace a member, remove it first.
    document.AddMember("a", "4");
    EXPECT_EQ(document.Serialize(),
              "{\n    \"a\": \"1\",\n    \"b\": \"2\",\n    \"c\": \"3\",\n    \"a\": \"4\"\n}");
}

TEST(JsonDocumentWrite, RemovingMovesTheLastMemberIntoTheGap) {
    JsonDocument middle;
    middle.AddMember("a", "1");
    middle.AddMember("b", "2");
    middle.AddMember("c", "3");
    middle.RemoveMember("b");
    // After the removal a and c remain, so b, added anew, comes last instead of returning to its
    // old place.
    middle.AddMember("b", "2");
    EXPECT_EQ(middle.Serialize(), "{\n    \"a\": \"1\",\n    \"c\": \"3\",\n    \"b\": \"2\"\n}");

    JsonDocument last;
    last.AddMember("a", "1");
    last.AddMember("token", "old");
    last.RemoveMember("token");
    // Removing a name that isn't there changes nothing.
    last.RemoveMember("missing");
    last.AddMember("token", "new");
    EXPECT_EQ(last.Serialize(), "{\n    \"a\": \"1\",\n    \"token\": \"new\"\n}");
}

// A small record to check the IJson text forms.
class Pair : public IJson {
public:
    std::string first;
    bool second = false;

    // The flag is written as the text "1" or "0", not as a JSON boolean, and FromJson must read
    // that form back. SetObject comes first because members can only be added to an object.
    void ToJson(JsonValue& value, JsonAllocator& allocator) const override {
        value.SetObject();
        value.AddMember("first", JsonValue(first, allocator), allocator);
        value.AddMember("second", JsonValue(second ? "1" : "0", allocator), allocator);
    }
    // Returns true even when a member is absent, so failure here comes from text that doesn't
    // parse.
    bool FromJson(const JsonValue& value) override {
        ReadJsonString(value, "first", first);
        ReadJsonBool(value, "second", second);
        return true;
    }
};

TEST(IJsonRecord, RoundTripsThroughText) {
    Pair pair;
    pair.first = "x";
    pair.second = true;
    const std::string text = pair.ToJsonString();
    EXPECT_EQ(text, "{\n    \"first\": \"x\",\n    \"second\": \"1\"\n}");

    Pair back;
    ASSERT_TRUE(back.FromJsonString(text));
    EXPECT_EQ(back.first, "x");
    EXPECT_TRUE(back.second);

    Pair untouched;
    untouched.first = "keep";
    // A failed parse must leave the record's fields as they were.
    EXPECT_FALSE(untouched.FromJsonString("not json"));
    EXPECT_EQ(untouched.first, "keep");
}

} // namespace
} // namespace tesra
