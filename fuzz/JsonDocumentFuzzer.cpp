// JSON documents as requests arrive: parsing any bytes, reading members with
// the program's rules, and writing the document back out.
#include "fuzz/FuzzCheck.h"
#include "link/JsonDocument.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The member names requests are read by, and one that is never sent.
const char* const kNames[] = {
    "requestType",       "path", "paths", "recursive", "overwrite", "partNumber", "size",
    "sharedOperationId", "",     "absent"};

// What the program reads from a document: each member by each rule, with
// whether it counted as present.
std::string ReadMembers(const tesra::JsonDocument& document) {
    std::string reads;
    for (const char* name : kNames) {
        std::string text;
        bool flag = true;
        uint32_t number = 7;
        const bool hasText = document.GetString(name, text);
        const bool hasFlag = document.GetBool(name, flag);
        const bool hasNumber = document.GetUint(name, number);
        if (!hasText) FUZZ_CHECK(text.empty());
        if (!hasFlag) FUZZ_CHECK(!flag);
        if (!hasNumber) FUZZ_CHECK(number == 0);
        if (document.HasArray(name)) FUZZ_CHECK(document.FindMember(name)->IsArray());
        reads += std::to_string(hasText) + text + '\0' + std::to_string(hasFlag) +
                 std::to_string(flag) + std::to_string(hasNumber) + std::to_string(number) +
                 std::to_string(document.HasArray(name)) + '\n';
    }
    return reads;
}

// Whether a number in the tree overflowed to infinity when parsed (such a
// document cannot be written; the program writes only documents it built).
bool HasInfiniteNumber(const tesra::JsonValue& root) {
    std::vector<const tesra::JsonValue*> pending = {&root};
    while (!pending.empty()) {
        const tesra::JsonValue& value = *pending.back();
        pending.pop_back();
        if (value.IsDouble() && !std::isfinite(value.GetDouble())) return true;
        if (value.IsArray()) {
            for (const auto& element : value.GetArray())
                pending.push_back(&element);
        } else if (value.IsObject()) {
            for (const auto& member : value.GetObject())
                pending.push_back(&member.value);
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tesra::JsonDocument document;
    if (!document.Parse(text)) return 0;
    // What the program writes parses again and reads the same. (Fractions
    // may change in their last digits: the program reads no fractions.) A
    // number that overflowed to infinity cannot be written, at the top or
    // nested: the writer stops there, so such a document is not compared.
    if (HasInfiniteNumber(document.Root())) return 0;
    const std::string written = document.Serialize();
    tesra::JsonDocument again;
    FUZZ_CHECK(again.Parse(written));
    FUZZ_CHECK(ReadMembers(again) == ReadMembers(document));
    return 0;
}
