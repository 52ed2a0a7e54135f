#pragma once

#include <string>

namespace tesra {

class CredentialProtection;

// The values the configuration file holds, credentials in their plain form.
struct ConfigValues {
    std::string directoryToSync;
    std::string email;
    std::string passwordHash;
    std::string fileEncryptionKey;
    std::string storageId;
    std::string applicationUpdated = "0";
    std::string logFilePattern;
    std::string logDir;
    bool firstTime = false;
    bool loggingActivated = false;
    // The owner paused serving: the links stay closed until resumed.
    bool servingPaused = false;
    std::string releaseMode = "public";
    // A proxy URL or "direct"; empty: the environment's. Protected like the
    // credentials, since it may carry the proxy's own.
    std::string proxy;
    // Speed limits of transfer bodies in KiB/s, "0" for none.
    std::string uploadLimitKiBs = "0";
    std::string downloadLimitKiBs = "0";
};

// The file text: one JSON object, members in their fixed order, every value
// a string, four-space indentation; the two credentials and the proxy
// setting protected.
std::string WriteConfigText(const ConfigValues& values, const CredentialProtection& protection);

// Reads every member (a missing one becomes empty or false). A protected
// credential that does not open here reads as empty; a plain one is taken
// as it is. False when the text is not a JSON document.
bool ReadConfigText(const std::string& text, const CredentialProtection& protection,
                    ConfigValues& values);

// A configuration file that is there but cannot be read is kept beside it
// as `<path>.unreadable` (mode 0600, replacing an older one) before a fresh
// configuration takes its place. True when one was kept.
bool KeepUnreadableConfig(const std::string& path);

} // namespace tesra
