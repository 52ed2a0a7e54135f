#include "files/Share.h"

namespace tesra {

namespace {

void AddString(JsonValue& object, const char* name, const std::string& text,
               JsonAllocator& allocator) {
    object.AddMember(JsonValue(name, allocator), JsonValue(text, allocator), allocator);
}

} // namespace

void Share::ToJson(JsonValue& value, JsonAllocator& allocator) const {
    value.SetObject();
    AddString(value, "shareId", shareId_, allocator);
    AddString(value, "path", path_, allocator);
    AddString(value, "isFile", isFile_ ? "1" : "0", allocator);
    AddString(value, "isWritable", isWritable_ ? "1" : "0", allocator);
}

bool Share::FromJson(const JsonValue& value) {
    ReadJsonString(value, "shareId", shareId_);
    ReadJsonString(value, "path", path_);
    ReadJsonBool(value, "isFile", isFile_);
    ReadJsonBool(value, "isWritable", isWritable_);
    return true;
}

} // namespace tesra
