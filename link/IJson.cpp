/*
 * Converts records to and from text through a temporary JsonDocument, so FromJson must copy
 * whatever it keeps of the values.
 */
#include "link/IJson.h"

namespace tesra {

std::string IJson::ToJsonString() const {
    JsonDocument document;
    ToJson(document.Root(), document.Allocator());
    return document.Serialize();
}

bool IJson::FromJsonString(const std::string& text) {
    JsonDocument document;
    if (!document.Parse(text)) {
        return false;
    }
    return FromJson(document.Root());
}

} // namespace tesra
