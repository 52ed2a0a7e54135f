#pragma once

#include <string>
#include <vector>

namespace tesra {

// The values the configuration file holds, in their plain form: every one
// a text, a flag "1" or "0".
struct ConfigValues {
    std::string directoryToSync;
    std::string email;
    std::string passwordHash;
    std::string fileEncryptionKey;
    std::string storageId;
    std::string applicationUpdated;
    std::string logFilePattern;
    std::string logDir;
    std::string firstTime;
    std::string loggingActivated;
    std::string servingPaused;
    std::string releaseMode;
    std::string proxy;
    std::string uploadLimitKiBs;
    std::string downloadLimitKiBs;
    std::string thumbnailCacheMiB;
};

// How a member is read from the file: a text (a value of another type as
// its text, a zero character ending it), a text taken whole (a zero
// character kept, so that it makes the value invalid rather than shorter),
// or a flag (true, 1 or "1").
enum class SettingKind { Text, WholeText, Flag };

// Whether a value is sealed at rest with the credentials key.
enum class AtRest { Plain, Sealed };

// Whether the log's copy of the configuration shows a value.
enum class InLog { Shown, Hidden };

// What a value belongs to: the machine (kept at sign-out), the account
// (back to its default at sign-out), or the program's run (written for
// whoever reads the file, never read back: the command line sets it).
enum class Lifetime { Machine, Account, Run };

// One member of the configuration file.
struct Setting {
    const char* name;
    SettingKind kind;
    const char* defaultValue;
    AtRest atRest;
    InLog inLog;
    Lifetime lifetime;
    std::string ConfigValues::*value;
};

// Every member, in the file's order. Adding a setting is one row here and
// its field above; reading, writing, sealing, the log's copy and sign-out
// all go by this table.
const std::vector<Setting>& Settings();

// A fresh configuration: every value its default.
ConfigValues DefaultConfigValues();

} // namespace tesra
