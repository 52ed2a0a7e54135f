#pragma once

#include "link/JsonDocument.h"

#include <memory>
#include <string>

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
    // Every member of the document's root object, in order.
    void MembersOf(const JsonDocument& document);
    // Cuts `out` to the text written; once, at the end.
    void Finish();

private:
    struct Output;
    std::unique_ptr<Output> output_;
};

} // namespace tesra
