/*
 * Wraps a RapidJSON document with bounded parsing, lenient member readers and indented output. The
 * reading and writing is done by free functions that work on any JsonValue, and the class's
 * methods pass them the root. Parsing runs under a temporary memory cap and without recursion.
 * Values in the tree draw on the document's own allocator, so neither they nor pointers to them
 * may outlive the document.
 */
#include "link/JsonDocument.h"

#include "link/StringAppender.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tesra {

namespace {

const JsonValue* Member(const JsonValue& object, const char* name) {
    // RapidJSON requires an object for a lookup by name, so other values are turned away first.
    if (!object.IsObject()) {
        return nullptr;
    }
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// std::stoi semantics without exceptions.
bool ParseLeadingInt(const char* text, int& out) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // "12abc" gives 12, while "abc" fails because no digit was consumed. The int limits matter
    // where long is wider: "3000000000" fits a 64-bit long but is refused.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

} // namespace

// An integer is accepted and given as decimal text, so 42 reads as "42". The result is false for
// an empty string as well as for a missing member or another type, and `out` is then empty.
bool ReadJsonString(const JsonValue& object, const char* name, std::string& out) {
    out.clear();
    const JsonValue* value = Member(object, name);
    if (value == nullptr) {
        return false;
    }
    if (value->IsInt()) {
        out = std::to_string(value->GetInt());
    } else if (value->IsString()) {
        out = value->GetString(); // stops at the first zero character
    }
    return !out.empty();
}

// The result tells whether the member could be read, `out` what it says. Only true, the string "1"
// and the number 1 give true; the string "true" is readable but gives false.
bool ReadJsonBool(const JsonValue& object, const char* name, bool& out) {
    out = false;
    const JsonValue* value = Member(object, name);
    if (value == nullptr) {
        return false;
    }
    if (value->IsBool()) {
        out = value->GetBool();
        return true;
    }
    if (value->IsString()) {
        out = std::string(value->GetString(), value->GetStringLength()) == "1";
        return true;
    }
    if (value->IsInt()) {
        out = value->GetInt() == 1;
        return true;
    }
    return false;
}

// Values pass through int: a number or string above 2147483647 is refused, and -1 comes out as
// 4294967295. On failure `out` is 0.
bool ReadJsonUint(const JsonValue& object, const char* name, uint32_t& out) {
    out = 0;
    const JsonValue* value = Member(object, name);
    if (value == nullptr) {
        return false;
    }
    if (value->IsInt()) {
        out = static_cast<uint32_t>(value->GetInt());
        return true;
    }
    if (value->IsString()) {
        int parsed = 0;
        if (!ParseLeadingInt(value->GetString(), parsed)) {
            return false;
        }
        out = static_cast<uint32_t>(parsed);
        return true;
    }
    return false;
}

// Callers count on the text going behind what `out` already holds: IHandler::WriteDocument keeps
// its length bytes there.
void AppendJson(const JsonValue& value, std::string& out) {
    // The writer's stack of open containers lives in this frame unless the
    // value nests deeper than its usual 32 levels.
    alignas(std::max_align_t) char levels[640];
    JsonAllocator levelPool(levels, sizeof levels);
    StringAppender appender(out);
    rapidjson::PrettyWriter<StringAppender, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator>
        writer(appender, &levelPool);
    writer.SetIndent(' ', 4);
    value.Accept(writer);
    appender.Finish();
}

std::string SerializeJson(const JsonValue& value) {
    std::string text;
    AppendJson(value, text);
    return text;
}

// Starts as an empty object, ready for AddMember. The RapidJSON document keeps pointers to
// allocator_ and memory_, so both must outlive it.
JsonDocument::JsonDocument()
    : document_(rapidjson::kObjectType, &allocator_, kParseStack, &memory_) {}

// The outcome of Parse is not reported here. A text that fails leaves a null root, for which
// IsObject is false.
JsonDocument::JsonDocument(const std::string& text) : JsonDocument() { Parse(text); }

bool JsonDocument::Parse(const std::string& text) {
    // Iterative parsing: a deeply nested hostile text must not exhaust the
    // stack. c_str() ends the text at its first zero byte.
    tooLarge_ = false;
    // The cap is relative to what is in use, so parsing again into the same document gets the full
    // allowance and not the remainder.
    memory_.Limit(memory_.InUse() + kMaxParseBytes);
    try {
        document_.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    } catch (const JsonMemoryExceeded&) {
        // The parser has let go of its stacks; what the pool holds goes
        // with the document.
        tooLarge_ = true;
        document_.SetNull();
    }
    // Lifted so that members added later do not run into the parser's cap.
    memory_.Unlimit();
    // A text that is just `null` counts as a failure too.
    return !tooLarge_ && !document_.HasParseError() && !document_.IsNull();
}

// RapidJSON keeps both members of {"a":1,"a":2}, and a lookup by name returns just one, so a
// repeat would otherwise pass unnoticed. The walk covers objects at every depth.
bool JsonDocument::HasRepeatedMember() const {
    // Iterative: a deep document must not exhaust the stack.
    std::vector<const JsonValue*> pending{&document_};
    std::vector<std::string_view> names;
    while (!pending.empty()) {
        const JsonValue* value = pending.back();
        pending.pop_back();
        if (value->IsArray()) {
            for (const JsonValue& element : value->GetArray())
                pending.push_back(&element);
            continue;
        }
        if (!value->IsObject()) continue;
        // Names are compared within one object; the same name in a parent and its child is no
        // repeat.
        names.clear();
        for (const auto& member : value->GetObject()) {
            names.emplace_back(member.name.GetString(), member.name.GetStringLength());
            pending.push_back(&member.value);
        }
        // Sorting puts equal names side by side, so one pass finds them: a, b, a becomes a, a, b.
        // The views point into the document, and no name is copied.
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
    }
    return false;
}

std::string JsonDocument::Serialize() const { return SerializeJson(document_); }

void JsonDocument::AppendTo(std::string& out) const { AppendJson(document_, out); }

bool JsonDocument::IsObject() const { return document_.IsObject(); }

bool JsonDocument::GetString(const std::string& name, std::string& out) const {
    return ReadJsonString(document_, name.c_str(), out);
}

// Unlike GetString, this keeps zero characters inside the text and does not turn integers into
// strings. A missing member and an empty string look alike.
std::string JsonDocument::GetWholeString(const std::string& name) const {
    const JsonValue* value = Member(document_, name.c_str());
    if (value == nullptr || !value->IsString()) return {};
    return std::string(value->GetString(), value->GetStringLength());
}

// Empty when the member is missing or unreadable; the two-argument form tells whether a value was
// read.
std::string JsonDocument::GetString(const std::string& name) const {
    std::string out;
    GetString(name, out);
    return out;
}

bool JsonDocument::GetBool(const std::string& name, bool& out) const {
    return ReadJsonBool(document_, name.c_str(), out);
}

// False stands for a missing or unreadable member as well as for a false one.
bool JsonDocument::GetBool(const std::string& name) const {
    bool out = false;
    GetBool(name, out);
    return out;
}

bool JsonDocument::GetUint(const std::string& name, uint32_t& out) const {
    return ReadJsonUint(document_, name.c_str(), out);
}

// A result of 0 may mean the member is missing; the two-argument form tells the cases apart.
uint32_t JsonDocument::GetUint(const std::string& name) const {
    uint32_t out = 0;
    GetUint(name, out);
    return out;
}

bool JsonDocument::HasArray(const std::string& name) const {
    const JsonValue* value = FindMember(name);
    return value != nullptr && value->IsArray();
}

// The pointer leads into the tree, and adding or removing members can move what it points to, so
// it should not be kept across such changes.
const JsonValue* JsonDocument::FindMember(const std::string& name) const {
    return Member(document_, name.c_str());
}

void JsonDocument::AddMember(const std::string& name, const std::string& text) {
    // Copies the text into the document's pool, so the caller's string may go away afterwards.
    JsonValue value(text, document_.GetAllocator());
    AddMember(name, value);
}

// A root that is not an object is replaced by an empty one, losing what it held. An existing
// member of the same name is not overwritten: a second one is added, so call RemoveMember first to
// replace it. RapidJSON moves the value in and leaves the caller's null.
void JsonDocument::AddMember(const std::string& name, JsonValue& value) {
    if (!document_.IsObject()) {
        document_.SetObject();
    }
    JsonValue key(name, document_.GetAllocator());
    document_.AddMember(key, value, document_.GetAllocator());
}

void JsonDocument::RemoveMember(const std::string& name) {
    if (document_.IsObject()) {
        // RapidJSON fills the gap with the last member, so the order may change: removing a from
        // a, b, c leaves c, b. An absent name changes nothing.
        document_.RemoveMember(name.c_str());
    }
}

JsonValue& JsonDocument::Root() { return document_; }

const JsonValue& JsonDocument::Root() const { return document_; }

// Values meant for this document should be allocated here, since the tree takes them over without
// copying their contents.
JsonAllocator& JsonDocument::Allocator() { return document_.GetAllocator(); }

} // namespace tesra
