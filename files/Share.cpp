/*
 * Turns a share into a JSON object and back: ToJson writes the two flags as the strings "1" and
 * "0", and FromJson looks up the same four member names, so both must change together.
 */
#include "files/Share.h"

namespace tesra {

void Share::ToJson(JsonValue& value, JsonAllocator& allocator) const {
    value.SetObject();
    AddStringMember(value, "shareId", shareId_, allocator);
    AddStringMember(value, "path", path_, allocator);
    AddStringMember(value, "isFile", isFile_ ? "1" : "0", allocator);
    AddStringMember(value, "isWritable", isWritable_ ? "1" : "0", allocator);
}

bool Share::FromJson(const JsonValue& value) {
    ReadJsonString(value, "shareId", shareId_);
    ReadJsonString(value, "path", path_);
    ReadJsonBool(value, "isFile", isFile_);
    ReadJsonBool(value, "isWritable", isWritable_);
    return true;
}

} // namespace tesra
