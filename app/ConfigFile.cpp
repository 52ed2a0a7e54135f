#include "app/ConfigFile.h"

#include "link/JsonDocument.h"
#include "platform/CredentialProtection.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <cstdio>
#include <sys/stat.h>

namespace tesra {

namespace {

const char* Flag(bool value) { return value ? "1" : "0"; }

std::string ReadCredential(const JsonDocument& document, const char* name,
                           const CredentialProtection& protection) {
    const std::string stored = document.GetString(name);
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

} // namespace

std::string WriteConfigText(const ConfigValues& values, const CredentialProtection& protection) {
    JsonDocument document;
    document.AddMember("applicationName", GetApplicationName());
    document.AddMember("productName", GetProductName());
    document.AddMember("version", GetVersion());
    document.AddMember("versionDescription", GetVersionDescription());
    document.AddMember("releaseOS", GetReleaseOS());
    document.AddMember("directoryToSync", values.directoryToSync);
    document.AddMember("email", values.email);
    document.AddMember("passwordHash", protection.Protect(values.passwordHash));
    document.AddMember("fileEncryptionKey", protection.Protect(values.fileEncryptionKey));
    document.AddMember("storageId", values.storageId);
    document.AddMember("applicationUpdated", values.applicationUpdated);
    document.AddMember("logFilePattern", values.logFilePattern);
    document.AddMember("logDir", values.logDir);
    document.AddMember("firstTime", Flag(values.firstTime));
    document.AddMember("loggingActivated", Flag(values.loggingActivated));
    document.AddMember("servingPaused", Flag(values.servingPaused));
    document.AddMember("releaseMode", values.releaseMode);
    document.AddMember("proxy", protection.Protect(values.proxy));
    document.AddMember("uploadLimitKiBs", values.uploadLimitKiBs);
    document.AddMember("downloadLimitKiBs", values.downloadLimitKiBs);
    return document.Serialize();
}

bool ReadConfigText(const std::string& text, const CredentialProtection& protection,
                    ConfigValues& values) {
    JsonDocument document;
    if (!document.Parse(text)) {
        return false;
    }
    // Whole: a zero character must make the folder invalid, not shorter.
    values.directoryToSync = document.GetWholeString("directoryToSync");
    values.email = document.GetString("email");
    values.passwordHash = ReadCredential(document, "passwordHash", protection);
    values.fileEncryptionKey = ReadCredential(document, "fileEncryptionKey", protection);
    values.storageId = document.GetString("storageId");
    values.applicationUpdated = document.GetString("applicationUpdated");
    values.firstTime = document.GetBool("firstTime");
    values.loggingActivated = document.GetBool("loggingActivated");
    values.servingPaused = document.GetBool("servingPaused");
    values.releaseMode = document.GetString("releaseMode");
    values.proxy = ReadCredential(document, "proxy", protection);
    values.uploadLimitKiBs = document.GetString("uploadLimitKiBs");
    values.downloadLimitKiBs = document.GetString("downloadLimitKiBs");
    return true;
}

bool KeepUnreadableConfig(const std::string& path) {
    const std::string kept = path + ".unreadable";
    if (::rename(path.c_str(), kept.c_str()) != 0) return false;
    ::chmod(kept.c_str(), 0600);
    return true;
}

} // namespace tesra
