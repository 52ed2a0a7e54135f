/*
 * Turns the settings' values into JSON text and back, led by the settings table. Each loop walks
 * the table and reaches a value through the entry's member pointer, so the entry decides whether
 * the value is sealed, logged or read back. Sealed values pass through CredentialProtection in
 * both directions, and callers see them in plain form.
 */
#include "app/ConfigFile.h"

#include "link/JsonDocument.h"
#include "platform/CredentialProtection.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <cstdio>
#include <sys/stat.h>

namespace tesra {

namespace {

std::string ReadSealed(const JsonDocument& document, const char* name,
                       const CredentialProtection& protection) {
    const std::string stored = document.GetString(name);
    // A plain value, such as one typed in by hand, is accepted; the next WriteConfigText seals it.
    if (!CredentialProtection::IsProtected(stored)) {
        return stored;
    }
    std::string plain;
    if (!protection.Unprotect(stored, plain)) {
        // Written on another machine, by another user or without its key
        // file: the user signs in again. The value itself is never shown.
        LOG(warning) << "Stored " << name << " cannot be opened here; it reads as empty";
    }
    return plain;
}

std::string ReadMember(const JsonDocument& document, const Setting& setting,
                       const CredentialProtection& protection) {
    // Sealing is looked at first, so a sealed setting is read as text whatever its kind says.
    if (setting.atRest == AtRest::Sealed) return ReadSealed(document, setting.name, protection);
    switch (setting.kind) {
    case SettingKind::WholeText: return document.GetWholeString(setting.name);
    // Brought to these two texts because Config takes only an exact "1" as set.
    case SettingKind::Flag: return document.GetBool(setting.name) ? "1" : "0";
    case SettingKind::Text: break;
    }
    return document.GetString(setting.name);
}

// The program's identity, first in the file for whoever reads it; never
// read back.
void AddIdentity(JsonDocument& document) {
    document.AddMember("applicationName", GetApplicationName());
    document.AddMember("productName", GetProductName());
    document.AddMember("version", GetVersion());
    document.AddMember("versionDescription", GetVersionDescription());
    document.AddMember("releaseOS", GetReleaseOS());
}

} // namespace

std::string WriteConfigText(const ConfigValues& values, const CredentialProtection& protection) {
    JsonDocument document;
    AddIdentity(document);
    for (const Setting& setting : Settings()) {
        const std::string& value = values.*setting.value;
        document.AddMember(setting.name,
                           setting.atRest == AtRest::Sealed ? protection.Protect(value) : value);
    }
    return document.Serialize();
}

std::string LoggedConfigText(const ConfigValues& values) {
    JsonDocument document;
    AddIdentity(document);
    for (const Setting& setting : Settings()) {
        // Values arrive here unsealed and are written as they are, so a setting that holds a
        // secret must not be marked Shown.
        if (setting.inLog == InLog::Shown) document.AddMember(setting.name, values.*setting.value);
    }
    return document.Serialize();
}

bool ReadConfigText(const std::string& text, const CredentialProtection& protection,
                    ConfigValues& values) {
    JsonDocument document;
    // Nothing has been assigned yet at this point, so text that does not parse leaves `values`
    // unchanged.
    if (!document.Parse(text)) {
        return false;
    }
    for (const Setting& setting : Settings()) {
        // WriteConfigText writes these settings like the others, but the file's copy is ignored
        // and the running program's value stands.
        if (setting.lifetime == Lifetime::Run) continue;
        values.*setting.value = ReadMember(document, setting, protection);
    }
    return true;
}

// The rename moves the file out of the way in one step, so "a.json" becomes "a.json.unreadable"
// with its content intact. If it fails, for instance because there is no file, the result is false
// and nothing has changed. The result speaks of the rename alone, not of the mode set after it.
bool KeepUnreadableConfig(const std::string& path) {
    const std::string kept = path + ".unreadable";
    if (::rename(path.c_str(), kept.c_str()) != 0) return false;
    ::chmod(kept.c_str(), 0600);
    return true;
}

} // namespace tesra
