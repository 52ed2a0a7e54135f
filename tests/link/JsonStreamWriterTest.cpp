#include "link/JsonStreamWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tesra {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Opens `depth` containers (an object member holding arrays), writes the
// objects with `write`, and closes them again.
std::string Written(size_t depth, const std::vector<Members>& objects,
                    const std::function<void(JsonStreamWriter&, const Members&)>& write) {
    std::string text;
    JsonStreamWriter writer(text);
    if (depth > 0) {
        writer.StartObject();
        writer.Member("status", "OK");
        writer.Key("paths");
    }
    for (size_t level = 1; level < depth; ++level)
        writer.StartArray();
    for (const Members& members : objects)
        write(writer, members);
    for (size_t level = 1; level < depth; ++level)
        writer.EndArray();
    if (depth > 0) writer.EndObject();
    writer.Finish();
    return text;
}

void ByMembers(JsonStreamWriter& writer, const Members& members) {
    writer.StartObject();
    for (const auto& [name, value] : members)
        writer.Member(name.c_str(), value);
    writer.EndObject();
}

void AsTextObject(JsonStreamWriter& writer, const Members& members) {
    switch (members.size()) {
    case 1: writer.TextObject({{members[0].first, members[0].second}}); break;
    case 2:
        writer.TextObject(
            {{members[0].first, members[0].second}, {members[1].first, members[1].second}});
        break;
    default: FAIL() << "the test writes objects of one or two members";
    }
}

// An object written whole gives the bytes of the same object written
// member by member, for every byte a value may hold, at every depth.
TEST(JsonStreamWriter, TextObjectsAreTheBytesOfTheSameMembers) {
    std::vector<Members> objects;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string alone(1, static_cast<char>(byte));
        objects.push_back({{"name", alone}, {"path", "/a" + alone + "b\xc3\xa9" + alone}});
    }
    objects.push_back({{"empty", ""}});
    objects.push_back({{"long", std::string(5000, 'x') + "\"\\\t\x01\x7f"}, {"next", "\x1f"}});
    for (size_t depth : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(depth);
        // At the root, and as the value of one member, only one value may
        // be written.
        const std::vector<Members> written =
            depth < 2 ? std::vector<Members>{objects[34]} : objects;
        const std::string expected = Written(depth, written, ByMembers);
        EXPECT_EQ(Written(depth, written, AsTextObject), expected);
    }
}

// Objects written whole and member by member mix in one array.
TEST(JsonStreamWriter, TextObjectsMixWithOtherValues) {
    const Members first{{"a", "1"}};
    const Members second{{"b", "2"}, {"c", "3"}};
    const auto mixed = [&](JsonStreamWriter& writer, const Members& members) {
        if (members == first) {
            AsTextObject(writer, members);
        } else {
            ByMembers(writer, members);
        }
    };
    const std::vector<Members> objects{first, second, first, second};
    EXPECT_EQ(Written(2, objects, mixed), Written(2, objects, ByMembers));
}

} // namespace
} // namespace tesra
