/*
 * Bounds and cleans text for display and for the log. ShownText decodes strictly and keeps whole
 * characters, while Excerpt and EscapedControls work on bytes and do not check that the text is
 * UTF-8.
 */
#include "platform/TextBounds.h"

namespace tesra {

namespace {

// The length of the UTF-8 sequence at `at`, and its code point; 0 when the
// bytes there are not one.
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // The lead byte's high bits give the length and its low bits begin the code point. E2 82 AC
    // starts with 0x02, grows to 0x82 and ends as 0x20AC.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to the last byte of the sequence.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, to refuse overlong forms: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach. Surrogates are refused as well.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        point >= kSmallest[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    return valid ? length : 0;
}

bool IsLineBreakingOrControl(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

} // namespace

std::string ShownText(const std::string& text, size_t maxCharacters) {
    std::string shown;
    size_t characters = 0;
    for (size_t at = 0; at < text.size() && characters < maxCharacters;) {
        char32_t point = 0;
        const size_t length = DecodeUtf8(text, at, point);
        if (length == 0) {
            // Only one byte is skipped, so a good character right after a bad byte is still found.
            ++at;
            continue;
        }
        if (!IsLineBreakingOrControl(point)) {
            shown.append(text, at, length);
            ++characters;
        }
        at += length;
    }
    return shown;
}

std::string Excerpt(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out. With "a", C3 A9, "b" and a limit of 2, it is A9, so
    // the cut moves back to 1 and keeps "a". The note is added on top of the limit.
    size_t cut = maxBytes;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

std::string EscapedControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tesra
