/*
 * Holds one set of configuration values for the whole process, fills it from a JSON file and
 * writes it back. Getters and setters name a member by pointer and go through CopyValue and
 * StoreValue, which take the lock for that one value. Setters change memory alone; the file
 * follows only when Save is called. Load must come before Save, as it supplies the path. Values
 * are kept as text, and getters turn them into flags, numbers or bytes.
 */
#include "app/Config.h"

#include "app/ConfigFile.h"
#include "app/Credentials.h"
#include "files/FolderOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "net/TransferRates.h"
#include "platform/AtomicFile.h"
#include "platform/CredentialProtection.h"
#include "platform/ProductConstants.h"
#include "platform/Text.h"
#include "transfer/ThumbnailCache.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace tesra {

namespace {

const char* const kKeyFileName = "credentials.key";

// `lock` guards every other member. It is not recursive, so code that holds it must not call a
// Config getter, a setter or Save.
struct State {
    std::mutex lock;
    ConfigValues values = DefaultConfigValues();
    std::string path;
    std::function<void()> saveInterruption;
};

// Built on first use, so that the configuration can be reached at any time, even while other
// statics are being set up.
State& TheState() {
    static State state;
    return state;
}

// The key file lies in the configuration's own folder. A configuration copied elsewhere without it
// keeps its plain values, but its sealed ones no longer open.
CredentialProtection ProtectionFor(const std::string& configPath) {
    return CredentialProtection(JoinPath(GetParentPath(configPath), kKeyFileName));
}

// Leaves `text` alone when the file cannot be opened. An empty file counts as read; rejecting it
// is left to the JSON parser.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// Returns a copy made under the lock. A reference would let the caller read the text while another
// thread replaces it.
std::string CopyValue(std::string ConfigValues::*member) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.values.*member;
}

void StoreValue(std::string ConfigValues::*member, const std::string& value) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.values.*member = value;
}

// Only the exact text "1" is true; an empty value or "true" reads as false.
bool IsSet(std::string ConfigValues::*flag) { return CopyValue(flag) == "1"; }
void StoreFlag(std::string ConfigValues::*flag, bool set) { StoreValue(flag, set ? "1" : "0"); }

// A stored limit: digits only and a limit that may be chosen, else none.
uint32_t ParseLimit(const std::string& text) {
    uint32_t limit = 0;
    // Seven digits make at most 9999999, so the 32-bit sum below cannot overflow.
    if (text.empty() || text.size() > 7) return 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        // Shifts the digits read so far one place and adds the next: "250" goes 2, 25, 250.
        limit = limit * 10 + static_cast<uint32_t>(c - '0');
    }
    return TransferRates::IsUsableLimit(limit) ? limit : 0;
}

} // namespace

// Reads and opens the file outside the lock, working on a copy, so other threads can use the
// configuration meanwhile. The path is kept even when loading fails, so that a later Save can
// write a fresh file there.
bool Config::Load(const std::string& path) {
    State& state = TheState();
    ConfigValues values;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.path = path;
        // Starts from the present values because ReadConfigText skips the settings that belong to
        // the run; from an empty set they would be lost.
        values = state.values;
    }
    std::string text;
    // A failure in either step returns before the copy is stored, so the values in memory stay as
    // they were.
    if (!ReadWholeFile(path, text) || !ReadConfigText(text, ProtectionFor(path), values)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.values = values;
    return true;
}

// Keeps the lock through the whole write: two saves at once would otherwise write the same ".tmp"
// file. Without an earlier Load there is no path, and nothing is written.
bool Config::Save() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.path.empty()) {
        return false;
    }
    // The temporary file goes into this folder as well, so it has to exist before the write.
    EnsureFolder(GetParentPath(state.path));
    const std::string text = WriteConfigText(state.values, ProtectionFor(state.path));
    // Whole or not at all: a crash never leaves a truncated configuration.
    return ReplaceFileWhole(state.path, state.path + ".tmp", text, state.saveInterruption);
}

std::string Config::LoggedText() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return LoggedConfigText(state.values);
}

// The inner block releases the lock before Save takes it again; calling Save while holding it
// would block this thread forever.
bool Config::Reset() {
    State& state = TheState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (const Setting& setting : Settings()) {
            if (setting.lifetime == Lifetime::Account) {
                state.values.*setting.value = setting.defaultValue;
            }
        }
    }
    return Save();
}

std::string Config::GetConfigPath() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.path;
}

bool Config::HasAccount() { return !GetEmail().empty() && !GetPasswordHash().empty(); }

std::string Config::GetDirectoryToSync() { return CopyValue(&ConfigValues::directoryToSync); }
void Config::SetDirectoryToSync(const std::string& path) {
    StoreValue(&ConfigValues::directoryToSync, path);
}

std::string Config::GetEmail() { return CopyValue(&ConfigValues::email); }
void Config::SetEmail(const std::string& email) { StoreValue(&ConfigValues::email, email); }
// Converted here as well as in the setter, because Load stores the file's text as it stands,
// perhaps in lower case.
std::string Config::GetPasswordHash() { return AsciiUpper(CopyValue(&ConfigValues::passwordHash)); }
void Config::SetPasswordHash(const std::string& hash) {
    StoreValue(&ConfigValues::passwordHash, AsciiUpper(hash));
}

std::string Config::GetFileEncryptionKey() {
    std::string bytes;
    DecodeHex(CopyValue(&ConfigValues::fileEncryptionKey), bytes);
    return bytes;
}

// Takes the hexadecimal text, not the raw bytes that the getter returns, so the getter's result
// must not be passed back in.
void Config::SetFileEncryptionKey(const std::string& key) {
    StoreValue(&ConfigValues::fileEncryptionKey, key);
}

std::string Config::GetStorageId() { return AsciiUpper(CopyValue(&ConfigValues::storageId)); }
void Config::SetStorageId(const std::string& id) {
    StoreValue(&ConfigValues::storageId, AsciiUpper(id));
}
bool Config::IsApplicationUpdated() { return IsSet(&ConfigValues::applicationUpdated); }
void Config::SetApplicationUpdated(bool updated) {
    StoreFlag(&ConfigValues::applicationUpdated, updated);
}
bool Config::IsFirstTime() { return IsSet(&ConfigValues::firstTime); }
void Config::SetFirstTime(bool firstTime) { StoreFlag(&ConfigValues::firstTime, firstTime); }
bool Config::IsServingPaused() { return IsSet(&ConfigValues::servingPaused); }
void Config::SetServingPaused(bool paused) { StoreFlag(&ConfigValues::servingPaused, paused); }
bool Config::IsLoggingActivated() { return IsSet(&ConfigValues::loggingActivated); }

std::string Config::GetReleaseMode() {
    return ReleaseModeFor(CopyValue(&ConfigValues::releaseMode));
}
std::string Config::GetLogDir() { return CopyValue(&ConfigValues::logDir); }
void Config::SetLogDir(const std::string& folder) { StoreValue(&ConfigValues::logDir, folder); }
std::string Config::GetProxy() { return CopyValue(&ConfigValues::proxy); }
void Config::SetProxy(const std::string& proxy) { StoreValue(&ConfigValues::proxy, proxy); }
uint32_t Config::GetUploadLimitKiBs() {
    return ParseLimit(CopyValue(&ConfigValues::uploadLimitKiBs));
}
// Stores any number unchecked. The getter does the checking, so a limit that may not be chosen
// reads back as 0, no limit.
void Config::SetUploadLimitKiBs(uint32_t limit) {
    StoreValue(&ConfigValues::uploadLimitKiBs, std::to_string(limit));
}
uint32_t Config::GetDownloadLimitKiBs() {
    return ParseLimit(CopyValue(&ConfigValues::downloadLimitKiBs));
}
void Config::SetDownloadLimitKiBs(uint32_t limit) {
    StoreValue(&ConfigValues::downloadLimitKiBs, std::to_string(limit));
}
uint32_t Config::GetThumbnailCacheMiB() {
    const std::string text = CopyValue(&ConfigValues::thumbnailCacheMiB);
    // Up to seven digits; anything else reads as the default.
    if (text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        // The default is kept in bytes; the shift by 20 turns it into MiB.
        return ThumbnailCache::kDefaultBudget >> 20;
    }
    // Cannot throw: the text is known to be one to seven digits. A stored "0" passes as 0 and does
    // not fall back to the default.
    return static_cast<uint32_t>(std::stoul(text));
}

std::string Config::GetLogFilePattern() { return CopyValue(&ConfigValues::logFilePattern); }
void Config::SetLogFilePattern(const std::string& pattern) {
    StoreValue(&ConfigValues::logFilePattern, pattern);
}

// The hook runs while Save holds the lock, so it must not call back into Config.
void Config::SetSaveInterruptionForTesting(std::function<void()> hook) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.saveInterruption = std::move(hook);
}

} // namespace tesra
