#pragma once

#include <cstdint>
#include <string>

#include "link/JsonMemory.h"

#define RAPIDJSON_HAS_STDSTRING 1
#include <rapidjson/document.h>

namespace tesra {

using JsonAllocator = rapidjson::MemoryPoolAllocator<CountedJsonMemory>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonAllocator>;

// The program's member-reading rules, usable on any JSON object (a request
// document's root or an element of its arrays). A value that is not an
// object has no members.

// A non-empty string (up to its first zero character) or a 32-bit signed
// integer (as decimal text) counts as present; anything else as absent.
bool ReadJsonString(const JsonValue& object, const char* name, std::string& out);
// true, the text "1" and the integer 1 are true; a boolean, string or
// 32-bit integer counts as present.
bool ReadJsonBool(const JsonValue& object, const char* name, bool& out);
// A 32-bit signed integer taken as unsigned, or a string read the way
// std::stoi reads it (leading blanks and sign, trailing text ignored).
bool ReadJsonUint(const JsonValue& object, const char* name, uint32_t& out);

// Appends a string member to an object value. The name is a literal, so
// the document refers to it instead of copying it for every record.
template <size_t Size>
void AddStringMember(JsonValue& object, const char (&name)[Size], const std::string& text,
                     JsonAllocator& allocator) {
    object.AddMember(JsonValue(rapidjson::StringRef(name, Size - 1)), JsonValue(text, allocator),
                     allocator);
}

// The indented form every JSON text the program writes takes: four blanks
// per level, members in insertion order, no line break at the end.
std::string SerializeJson(const JsonValue& value);
// The same text, appended to `out`.
void AppendJson(const JsonValue& value, std::string& out);

// One JSON value tree with its own memory pool. A new document holds an
// empty object.
class JsonDocument {
public:
    JsonDocument();
    // Parses the text; the outcome is not reported (used to start a reply
    // from a fixed text).
    explicit JsonDocument(const std::string& text);
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // What parsing one text may cost: its values and the parser's stacks.
    static constexpr size_t kMaxParseBytes = 64 * 1024 * 1024;

    // Reads the text up to its first zero byte. Fails on a syntax error, an
    // empty text, anything but white space after the value, and null, and
    // when the document would cost more than kMaxParseBytes (TooLarge).
    bool Parse(const std::string& text);
    // Whether the last Parse stopped at kMaxParseBytes.
    bool TooLarge() const { return tooLarge_; }
    // Whether an object anywhere in the document names a member twice
    // (readers differ on which one counts).
    bool HasRepeatedMember() const;
    std::string Serialize() const;
    void AppendTo(std::string& out) const;

    bool IsObject() const;

    bool GetString(const std::string& name, std::string& out) const;
    std::string GetString(const std::string& name) const;
    // A string member whole, zero characters included (empty when it is
    // absent or not a string), for values that must not be cut short
    // unnoticed.
    std::string GetWholeString(const std::string& name) const;
    bool GetBool(const std::string& name, bool& out) const;
    bool GetBool(const std::string& name) const;
    bool GetUint(const std::string& name, uint32_t& out) const;
    uint32_t GetUint(const std::string& name) const;
    bool HasArray(const std::string& name) const;
    const JsonValue* FindMember(const std::string& name) const;

    // Appends a string member; an existing member of the name stays.
    void AddMember(const std::string& name, const std::string& text);
    // Appends any value (arrays and objects of replies).
    void AddMember(const std::string& name, JsonValue& value);
    // Removes the first member of the name; the last member takes its place.
    void RemoveMember(const std::string& name);

    JsonValue& Root();
    const JsonValue& Root() const;
    JsonAllocator& Allocator();

private:
    // Requests and most replies are far smaller than the pool's usual 64 KiB
    // block, and each document takes its own: it grows in small blocks.
    static constexpr size_t kPoolBlock = 4096;
    // The parser's first stack, in bytes, as rapidjson's own default.
    static constexpr size_t kParseStack = 1024;

    // Counts the pool's blocks and the parser's stacks (declared first: the
    // pool gives its blocks back to it when it goes).
    CountedJsonMemory memory_;
    JsonAllocator allocator_{kPoolBlock, &memory_};
    rapidjson::GenericDocument<rapidjson::UTF8<>, JsonAllocator, CountedJsonMemory> document_;
    bool tooLarge_ = false;
};

} // namespace tesra
