#include "app/Config.h"

#include "api/RequestAuth.h"
#include "app/ConfigFile.h"
#include "app/Credentials.h"
#include "files/FolderOperations.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "net/TransferRates.h"
#include "platform/AtomicFile.h"
#include "platform/CredentialProtection.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"
#include "platform/Text.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tesra {

namespace {

const char* const kKeyFileName = "credentials.key";

struct State {
    std::mutex lock;
    ConfigValues values;
    std::string token;
    bool signedIn = false;
    ServiceTrouble signInTrouble = ServiceTrouble::None;
    std::string signInTroubleDetail;
    std::string path;
    std::function<void()> saveInterruption;
};

State& TheState() {
    static State state;
    return state;
}

std::atomic_flag gSignInBusy = ATOMIC_FLAG_INIT;

CredentialProtection ProtectionFor(const std::string& configPath) {
    return CredentialProtection(JoinPath(GetParentPath(configPath), kKeyFileName));
}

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

uint16_t ParsePort(const std::string& text) { return static_cast<uint16_t>(std::stoul(text)); }

// A stored limit: digits only and a limit that may be chosen, else none.
uint32_t ParseLimit(const std::string& text) {
    uint32_t limit = 0;
    if (text.empty() || text.size() > 7) return 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        limit = limit * 10 + static_cast<uint32_t>(c - '0');
    }
    return TransferRates::IsUsableLimit(limit) ? limit : 0;
}

} // namespace

bool Config::Load(const std::string& path) {
    State& state = TheState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.path = path;
    }
    std::string text;
    ConfigValues values;
    if (!ReadWholeFile(path, text) || !ReadConfigText(text, ProtectionFor(path), values)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    values.logFilePattern = state.values.logFilePattern;
    values.logDir = state.values.logDir;
    state.values = values;
    return true;
}

bool Config::Save() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.path.empty()) {
        return false;
    }
    EnsureFolder(GetParentPath(state.path));
    const std::string text = WriteConfigText(state.values, ProtectionFor(state.path));
    // Whole or not at all: a crash never leaves a truncated configuration.
    return ReplaceFileWhole(state.path, state.path + ".tmp", text, state.saveInterruption);
}

std::string Config::ToJson() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return WriteConfigText(state.values, ProtectionFor(state.path));
}

bool Config::Reset() {
    State& state = TheState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        ConfigValues& values = state.values;
        values.email.clear();
        values.passwordHash.clear();
        values.fileEncryptionKey.clear();
        values.directoryToSync.clear();
        values.storageId.clear();
        values.applicationUpdated = "0";
        values.firstTime = true;
        state.token.clear();
        state.signedIn = false;
    }
    return Save();
}

std::string Config::GetConfigPath() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.path;
}

StatusCode Config::SignIn() {
    if (gSignInBusy.test_and_set()) {
        return StatusCode::OperationAlreadyInProgress;
    }
    RequestAuth request;
    request.SetEmail(GetEmail());
    request.SetPasswordHash(GetPasswordHash());
    const StatusCode status = request.Run();
    State& state = TheState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.signInTrouble = request.Trouble();
        state.signInTroubleDetail = request.TroubleDetail();
        if (status != StatusCode::OK && state.signInTrouble == ServiceTrouble::None) {
            state.signInTrouble = ServiceTrouble::Other;
        }
    }
    if (status == StatusCode::OK) {
        {
            std::lock_guard<std::mutex> guard(state.lock);
            state.token = request.GetToken();
        }
        Save();
        std::lock_guard<std::mutex> guard(state.lock);
        state.signedIn = true;
    } else {
        LOG(error) << StatusCodeName(status);
        std::lock_guard<std::mutex> guard(state.lock);
        state.signedIn = false;
    }
    gSignInBusy.clear();
    return status;
}

ServiceTrouble Config::SignInTrouble() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.signInTrouble;
}

std::string Config::SignInTroubleDetail() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.signInTroubleDetail;
}

bool Config::HasAccount() { return !GetEmail().empty() && !GetPasswordHash().empty(); }

bool Config::IsSignedIn() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.signedIn && !state.token.empty();
}

std::string Config::GetToken() {
    if (!IsSignedIn()) {
        SignIn();
    }
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.token;
}

std::string Config::GetDirectoryToSync() { return CopyValue(&ConfigValues::directoryToSync); }

void Config::SetDirectoryToSync(const std::string& path) {
    StoreValue(&ConfigValues::directoryToSync, path);
    // The user's files: a folder made for them is the user's alone.
    EnsurePrivateFolder(path);
}

std::string Config::GetEmail() { return CopyValue(&ConfigValues::email); }
void Config::SetEmail(const std::string& email) { StoreValue(&ConfigValues::email, email); }
std::string Config::GetPasswordHash() { return AsciiUpper(CopyValue(&ConfigValues::passwordHash)); }
void Config::SetPasswordHash(const std::string& hash) {
    StoreValue(&ConfigValues::passwordHash, AsciiUpper(hash));
}

std::string Config::GetFileEncryptionKey() {
    std::string bytes;
    DecodeHex(CopyValue(&ConfigValues::fileEncryptionKey), bytes);
    return bytes;
}

void Config::SetFileEncryptionKey(const std::string& key) {
    StoreValue(&ConfigValues::fileEncryptionKey, key);
}

std::string Config::GetStorageId() { return AsciiUpper(CopyValue(&ConfigValues::storageId)); }
void Config::SetStorageId(const std::string& id) {
    StoreValue(&ConfigValues::storageId, AsciiUpper(id));
}
bool Config::IsApplicationUpdated() { return CopyValue(&ConfigValues::applicationUpdated) == "1"; }
void Config::SetApplicationUpdated(bool updated) {
    StoreValue(&ConfigValues::applicationUpdated, updated ? "1" : "0");
}

bool Config::IsFirstTime() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.values.firstTime;
}

void Config::SetFirstTime(bool firstTime) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.values.firstTime = firstTime;
}

bool Config::IsServingPaused() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.values.servingPaused;
}

void Config::SetServingPaused(bool paused) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.values.servingPaused = paused;
}

bool Config::IsLoggingActivated() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.values.loggingActivated;
}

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
void Config::SetUploadLimitKiBs(uint32_t limit) {
    StoreValue(&ConfigValues::uploadLimitKiBs, std::to_string(limit));
}
uint32_t Config::GetDownloadLimitKiBs() {
    return ParseLimit(CopyValue(&ConfigValues::downloadLimitKiBs));
}
void Config::SetDownloadLimitKiBs(uint32_t limit) {
    StoreValue(&ConfigValues::downloadLimitKiBs, std::to_string(limit));
}
std::string Config::GetLogFilePattern() { return CopyValue(&ConfigValues::logFilePattern); }
void Config::SetLogFilePattern(const std::string& pattern) {
    StoreValue(&ConfigValues::logFilePattern, pattern);
}

std::string Config::GetApplicationFolder() {
    const std::string folder = JoinPath(GetDirectoryToSync(), kApplicationFolderName);
    return EnsureFolder(folder) == StatusCode::OK ? folder : std::string();
}

std::string Config::GetDatabasePath() {
    return JoinPath(GetApplicationFolder(), kDatabaseFileName);
}

std::string Config::GetTemporaryFolder() {
    const std::string folder =
        JoinPath(JoinPath(GetDirectoryToSync(), kApplicationFolderName), kTemporaryFolderName);
    EnsureFolder(folder);
    return folder;
}

std::string Config::GetTemporaryPath() {
    return JoinPath(GetDirectoryToSync(),
                    std::string(kApplicationFolderName) + "/" + kTemporaryFolderName);
}

std::string Config::GetThumbnailsFolder() {
    const std::string folder = JoinPath(GetTemporaryFolder(), kThumbnailsFolderName);
    EnsureFolder(folder);
    return folder;
}

std::string Config::GetApiHost() { return GetApiHostName(); }
uint16_t Config::GetApiPort() { return ParsePort(GetApiPortText()); }
std::string Config::GetRelayHost() { return GetRelayHostName(); }
uint16_t Config::GetRelayPort() { return ParsePort(GetRelayPortText()); }

void Config::SetSaveInterruptionForTesting(std::function<void()> hook) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.saveInterruption = std::move(hook);
}

} // namespace tesra
