#pragma once

#include "link/JsonDocument.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tesra {

// Writes one JSON text in the program's indented form straight into a
// string, member by member, without building a document first. The bytes are
// those the same members would serialize to from a document: a long listing
// is written without a copy of every record in a document's pool.
class JsonStreamWriter {
public:
    // Appends to `out`.
    explicit JsonStreamWriter(std::string& out);
    ~JsonStreamWriter();
    JsonStreamWriter(const JsonStreamWriter&) = delete;
    JsonStreamWriter& operator=(const JsonStreamWriter&) = delete;

    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();
    void Key(const char* name);
    void Member(const char* name, const std::string& text);
    // A whole object of text members, as StartObject, Member for each and
    // EndObject would write it, without the writer's step per character: a
    // listing writes one per entry.
    using TextMember = std::pair<std::string_view, std::string_view>;
    void TextObject(std::initializer_list<TextMember> members);
    // Every member of the document's root object, in order.
    void MembersOf(const JsonDocument& document);
    // Cuts `out` to the text written; once, at the end.
    void Finish();
    // Bytes in `out` not yet drained.
    size_t Pending() const;
    // Everything in `out` so far (from its start), for sending; the text
    // goes on from the start of `out` again. Valid until the next write.
    std::string_view Drain();

private:
    struct Output;
    std::unique_ptr<Output> output_;
    // Containers open: the indentation of what is written next.
    size_t depth_ = 0;
};

} // namespace tesra
