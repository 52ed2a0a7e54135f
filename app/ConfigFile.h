#pragma once

#include "app/SettingsTable.h"

#include <string>

namespace tesra {

class CredentialProtection;

// The file text: one JSON object, the program's identity then the members
// of the settings table in its order, every value a string, four-space
// indentation; the sealed members protected.
std::string WriteConfigText(const ConfigValues& values, const CredentialProtection& protection);

// The same text for the log: the members the table keeps out of the log
// left out.
std::string LoggedConfigText(const ConfigValues& values);

// Reads every member the file keeps (a missing one becomes empty or false).
// A sealed value that does not open here reads as empty; a plain one is
// taken as it is. Members of the program's run keep what `values` held.
// False when the text is not a JSON document.
bool ReadConfigText(const std::string& text, const CredentialProtection& protection,
                    ConfigValues& values);

// A configuration file that is there but cannot be read is kept beside it
// as `<path>.unreadable` (mode 0600, replacing an older one) before a fresh
// configuration takes its place. True when one was kept.
bool KeepUnreadableConfig(const std::string& path);

} // namespace tesra
