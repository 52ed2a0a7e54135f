#pragma once

#include <string>
#include <vector>

namespace tesra {

// One line of an operation's intent record: what the operation is about to
// hide, and where. Folders are written relative to the storage folder ("" is
// the storage folder itself), with "/" between their elements.
struct IntentLine {
    enum class Kind {
        Incomplete, // files in the making may lie in `folder`
        Aside,      // the entry `name` of `folder` is set aside as `hidden`
        Replaced,   // what replaces the entry set aside as `hidden` is in place
    };
    Kind kind = Kind::Incomplete;
    std::string folder;
    std::string hidden;
    std::string name;
};

// The line as the record holds it, ending in a line break. Tabs separate
// the fields; "%", tab and line break inside a field are written %25, %09
// and %0A, so that any name fits.
std::string FormatIntentLine(const IntentLine& line);

// The lines of a record. A last line that a kill cut short, and a line that
// cannot be read, are left out.
std::vector<IntentLine> ParseIntentLines(const std::string& text);

} // namespace tesra
