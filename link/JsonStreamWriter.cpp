/*
 * Turns a sequence of calls into indented JSON text by two routes that end in the same
 * StringAppender. Most calls go through rapidjson's PrettyWriter, which places commas, line breaks
 * and indentation, while a non-empty TextObject takes only its prefix from that writer and puts
 * the object's bytes down itself. The routes agree on indentation through depth_, so each
 * container opened has to be closed by its matching end call. Finish, Pending and Drain go
 * straight to the appender.
 */
#include "link/JsonStreamWriter.h"

#include "link/StringAppender.h"

#include <rapidjson/prettywriter.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tesra {

namespace {

constexpr size_t kIndentWidth = 4; // as every text the program writes

// How the writer writes each byte inside a string: as itself (0), as a
// backslash and a letter, or ('u') as a \u00XX escape.
constexpr std::array<char, 256> EscapeTable() {
    // Bytes left at zero, those from 0x80 up among them, are written unchanged, so UTF-8 text
    // passes through as it is.
    std::array<char, 256> table{};
    for (size_t c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 256> kEscape = EscapeTable();

// Room a string takes at most once quoted and escaped.
size_t QuotedRoom(std::string_view text) { return 2 + 6 * text.size(); }

void AppendQuoted(StringAppender& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    out.PutUnsafe('"');
    size_t plain = 0; // start of the run of bytes written as themselves
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char escape = kEscape[byte];
        if (escape == 0) continue;
        out.AppendUnsafe(text.data() + plain, i - plain);
        plain = i + 1;
        out.PutUnsafe('\\');
        out.PutUnsafe(escape);
        if (escape == 'u') {
            out.AppendUnsafe("00", 2);
            out.PutUnsafe(kHex[byte >> 4]);
            out.PutUnsafe(kHex[byte & 0xF]);
        }
    }
    out.AppendUnsafe(text.data() + plain, text.size() - plain);
    out.PutUnsafe('"');
}

void AppendLineAndIndent(StringAppender& out, size_t depth) {
    static const std::string kSpaces(64, ' ');
    out.PutUnsafe('\n');
    for (size_t left = depth * kIndentWidth; left > 0;) {
        const size_t count = std::min(left, kSpaces.size());
        out.AppendUnsafe(kSpaces.data(), count);
        left -= count;
    }
}

} // namespace

// The writer keeps hold of the appender it is given, so the appender must be declared, and thus
// built, before it.
struct JsonStreamWriter::Output {
    explicit Output(std::string& out) : appender(out), writer(appender) {
        writer.SetIndent(' ', kIndentWidth);
    }
    StringAppender appender;
    rapidjson::PrettyWriter<StringAppender> writer;
};

JsonStreamWriter::JsonStreamWriter(std::string& out) : output_(std::make_unique<Output>(out)) {}

JsonStreamWriter::~JsonStreamWriter() = default;

void JsonStreamWriter::StartObject() {
    output_->writer.StartObject();
    // TextObject indents by this count, so it has to move together with the writer's own level.
    ++depth_;
}
void JsonStreamWriter::EndObject() {
    output_->writer.EndObject();
    --depth_;
}
void JsonStreamWriter::StartArray() {
    output_->writer.StartArray();
    ++depth_;
}
void JsonStreamWriter::EndArray() {
    output_->writer.EndArray();
    --depth_;
}

void JsonStreamWriter::Key(const char* name) {
    output_->writer.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
}

void JsonStreamWriter::Member(const char* name, const std::string& text) {
    Key(name);
    output_->writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JsonStreamWriter::TextObject(std::initializer_list<TextMember> members) {
    // PrettyWriter closes an empty object on the same line, whereas the code below would put a
    // line break between the braces.
    if (members.size() == 0) {
        StartObject();
        EndObject();
        return;
    }
    // The writer puts the separator and indentation in front of the value
    // and counts it; the object itself is written here.
    output_->writer.RawValue("", 0, rapidjson::kObjectType);
    const size_t memberIndent = (depth_ + 1) * kIndentWidth;
    // An upper bound for all the unchecked writes below. At depth 1 with the single member a: b it
    // is 8 + 28 = 36 bytes, of which 24 get written; the rest is room for a comma and for escapes.
    size_t room = 1 + 2 + depth_ * kIndentWidth + 1;
    for (const TextMember& member : members) {
        room += 2 + memberIndent + QuotedRoom(member.first) + 2 + QuotedRoom(member.second);
    }
    StringAppender& out = output_->appender;
    out.Reserve(room);
    out.PutUnsafe('{');
    bool first = true;
    for (const TextMember& member : members) {
        if (!first) out.PutUnsafe(',');
        first = false;
        AppendLineAndIndent(out, depth_ + 1);
        AppendQuoted(out, member.first);
        out.AppendUnsafe(": ", 2);
        AppendQuoted(out, member.second);
    }
    AppendLineAndIndent(out, depth_);
    out.PutUnsafe('}');
}

void JsonStreamWriter::MembersOf(const JsonDocument& document) {
    if (!document.Root().IsObject()) return;
    for (const auto& member : document.Root().GetObject()) {
        // The stored length keeps a name with a zero character whole, which Key, measuring with
        // strlen, would cut.
        output_->writer.Key(member.name.GetString(), member.name.GetStringLength());
        member.value.Accept(output_->writer);
    }
}

void JsonStreamWriter::Finish() { output_->appender.Finish(); }

size_t JsonStreamWriter::Pending() const { return output_->appender.Used(); }

std::string_view JsonStreamWriter::Drain() { return output_->appender.Drain(); }

} // namespace tesra
