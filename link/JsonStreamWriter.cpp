#include "link/JsonStreamWriter.h"

#include "link/StringAppender.h"

#include <rapidjson/prettywriter.h>

#include <cstring>

namespace tesra {

struct JsonStreamWriter::Output {
    explicit Output(std::string& out) : appender(out), writer(appender) {
        writer.SetIndent(' ', 4); // as every text the program writes
    }
    StringAppender appender;
    rapidjson::PrettyWriter<StringAppender> writer;
};

JsonStreamWriter::JsonStreamWriter(std::string& out) : output_(std::make_unique<Output>(out)) {}

JsonStreamWriter::~JsonStreamWriter() = default;

void JsonStreamWriter::StartObject() { output_->writer.StartObject(); }
void JsonStreamWriter::EndObject() { output_->writer.EndObject(); }
void JsonStreamWriter::StartArray() { output_->writer.StartArray(); }
void JsonStreamWriter::EndArray() { output_->writer.EndArray(); }

void JsonStreamWriter::Key(const char* name) {
    output_->writer.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
}

void JsonStreamWriter::Member(const char* name, const std::string& text) {
    Key(name);
    output_->writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JsonStreamWriter::MembersOf(const JsonDocument& document) {
    if (!document.Root().IsObject()) return;
    for (const auto& member : document.Root().GetObject()) {
        output_->writer.Key(member.name.GetString(), member.name.GetStringLength());
        member.value.Accept(output_->writer);
    }
}

void JsonStreamWriter::Finish() { output_->appender.Finish(); }

} // namespace tesra
