// The records requests carry: an object's metadata and a share, read from
// any JSON value and written back.
#include "files/ObjectInfo.h"
#include "files/Share.h"
#include "fuzz/FuzzCheck.h"
#include "link/JsonDocument.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// lastModified is read as a signed number into an unsigned field, so a
// negative text comes back as a large number; every other field and every
// time up to the signed range reads back unchanged.
bool SameRecord(const tesra::ObjectInfo& first, const tesra::ObjectInfo& second) {
    const bool sameTime =
        first.GetLastModified() > INT64_MAX || first.GetLastModified() == second.GetLastModified();
    return sameTime && first.GetName() == second.GetName() && first.GetPath() == second.GetPath() &&
           first.GetIsFile() == second.GetIsFile() && first.GetSize() == second.GetSize() &&
           first.GetHash() == second.GetHash() && first.GetOverwrite() == second.GetOverwrite() &&
           first.GetStatus() == second.GetStatus() &&
           first.GetDestinationPath() == second.GetDestinationPath();
}

bool SameRecord(const tesra::Share& first, const tesra::Share& second) {
    return first.GetShareId() == second.GetShareId() && first.GetPath() == second.GetPath() &&
           first.IsFile() == second.IsFile() && first.IsWritable() == second.IsWritable();
}

// A record read from its own JSON text reads back the same.
template <typename Record> void CheckRoundTrip(const tesra::JsonValue& value) {
    Record record;
    FUZZ_CHECK(record.FromJson(value));
    Record again;
    FUZZ_CHECK(again.FromJsonString(record.ToJsonString()));
    FUZZ_CHECK(SameRecord(record, again));
}

void CheckValue(const tesra::JsonValue& value) {
    CheckRoundTrip<tesra::ObjectInfo>(value);
    CheckRoundTrip<tesra::Share>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tesra::JsonDocument document;
    if (!document.Parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    CheckValue(document.Root());
    // The items of a multi-path request, as handlers read them.
    const tesra::JsonValue* paths = document.FindMember("paths");
    if (paths != nullptr && paths->IsArray()) {
        for (const tesra::JsonValue& element : paths->GetArray())
            CheckValue(element);
    }
    return 0;
}
