#pragma once

#include <string>

namespace tesra {

// The names the program gives what it keeps out of sight while an
// operation runs: "." + 16 upper-case hexadecimal digits + a suffix that
// says what the entry is. They are short enough for any folder, listings
// never show them, and start-up recovery acts only on names of this form.

// A file in the making beside its destination: removed when found after a kill.
std::string HiddenIncompleteName();
// An entry moved out of the way (an original, an old destination) until the
// operation settles it: given its name back when found after a kill.
std::string HiddenAsideName();
// A folder too deep to enter, lifted into the top of a tree being removed.
std::string HiddenRemovingName();

bool IsHiddenIncompleteName(const std::string& name);
bool IsHiddenAsideName(const std::string& name);

} // namespace tesra
