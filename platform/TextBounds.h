#pragma once

#include <cstddef>
#include <string>

namespace tesra {

// Text from outside made fit to show to the user: one line of at most
// `maxCharacters` characters. Control characters (C0, DEL, C1) and the
// Unicode line and paragraph separators go, and so does anything that is
// not UTF-8.
std::string ShownText(const std::string& text, size_t maxCharacters);

// At most `maxBytes` of a text for the log, cut between characters; a cut
// text says how long it was.
std::string Excerpt(const std::string& text, size_t maxBytes);

} // namespace tesra
