/*
 * Turns intent records into tab-separated text lines and back. FieldsOf gives the field order to
 * both the writer and the parser, so the two cannot disagree about a kind's layout. Escaping keeps
 * tabs and line breaks out of field contents, which lets parsing split the text first and decode
 * afterwards.
 */
#include "files/IntentLines.h"

#include <array>
#include <cstdio>

namespace tesra {

namespace {

// Indexed by the value of IntentLine::Kind, so the order must match the enum; the parser casts the
// index back.
const std::array<const char*, 3> kKindNames = {"incomplete", "aside", "replaced"};

std::string Escaped(const std::string& field) {
    std::string out;
    for (const char c : field) {
        if (c == '%' || c == '\t' || c == '\n') {
            // Room for "%", two digits and the terminating null.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts just the three codes Escaped writes: "a%09b" gives a, tab, b, while "%41" is refused. On
// failure `out` may hold a partly decoded field.
bool Unescaped(const std::string& field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // After a final "%" this is an empty string, which matches no code and fails.
        const std::string code = field.substr(i + 1, 2);
        if (code == "25") {
            out += '%';
        } else if (code == "09") {
            out += '\t';
        } else if (code == "0A") {
            out += '\n';
        } else {
            return false;
        }
        i += 2;
    }
    return true;
}

// Keeps empty fields, so "incomplete" and a tab give two fields, the second an empty folder. Even
// an empty line gives one field, which lets ParseLine read fields[0] unchecked.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The fields after the kind, in the order each kind writes them.
std::vector<std::string*> FieldsOf(IntentLine& line) {
    switch (line.kind) {
    case IntentLine::Kind::Incomplete: return {&line.folder};
    case IntentLine::Kind::Aside: return {&line.folder, &line.hidden, &line.name};
    case IntentLine::Kind::Replaced: return {&line.folder, &line.hidden};
    }
    return {};
}

bool ParseLine(const std::string& text, IntentLine& line) {
    const std::vector<std::string> fields = SplitFields(text);
    size_t kind = 0;
    while (kind < kKindNames.size() && fields[0] != kKindNames[kind])
        ++kind;
    if (kind == kKindNames.size()) return false;
    line.kind = static_cast<IntentLine::Kind>(kind);
    const std::vector<std::string*> targets = FieldsOf(line);
    // The count must match exactly: an aside line needs four fields, its kind included.
    if (fields.size() != 1 + targets.size()) return false;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!Unescaped(fields[1 + i], *targets[i])) return false;
    }
    return true;
}

} // namespace

std::string FormatIntentLine(const IntentLine& line) {
    // FieldsOf hands out writable pointers, so it needs a non-const line.
    IntentLine copy = line;
    std::string text = kKindNames[static_cast<size_t>(line.kind)];
    for (const std::string* field : FieldsOf(copy))
        text += "\t" + Escaped(*field);
    return text + "\n";
}

std::vector<IntentLine> ParseIntentLines(const std::string& text) {
    std::vector<IntentLine> lines;
    size_t start = 0;
    // Text after the last line break is never parsed.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        IntentLine line;
        if (ParseLine(text.substr(start, end - start), line)) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace tesra
