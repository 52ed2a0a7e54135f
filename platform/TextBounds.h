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

// A text that stays on one line of the log whatever it holds: a line break
// is written "\n", every other control character (C0 and DEL) "\xNN", so
// that nothing sent from outside can begin a record of its own.
std::string EscapedControls(const std::string& text);

} // namespace tesra
