#pragma once

#include "link/JsonDocument.h"

#include <string>

namespace tesra {

// Records that convert themselves to and from JSON objects.
class IJson {
public:
    // Makes `value` an object holding the record's members, allocating from
    // the given document's pool.
    virtual void ToJson(JsonValue& value, JsonAllocator& allocator) const = 0;
    // The record as an indented JSON text.
    virtual std::string ToJsonString() const;
    // Reads the members from a JSON object with the program's reading rules.
    virtual bool FromJson(const JsonValue& value) = 0;
    // False when the text is not JSON; otherwise FromJson of its root.
    virtual bool FromJsonString(const std::string& text);

protected:
    ~IJson() = default;
};

} // namespace tesra
